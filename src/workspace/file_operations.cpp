#include "workspace/file_operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "framework/fs_scope.h"
#include "framework/text.h"
#include "platform/child_process.h"
#include "platform/descriptor.h"
#include "workspace/checkpoint_copies.h"
#include "workspace/file_registry.h"
#include "workspace/git_program.h"
#include "workspace/path_rules.h"
#include "workspace/workspace_root.h"

namespace lq {

namespace {

using testing_hooks::FilePoint;

std::function<void(FilePoint, const std::string&)>& file_hook() {
  static std::function<void(FilePoint, const std::string&)> hook;
  return hook;
}

void at_point(FilePoint point, const std::string& target) {
  if (file_hook()) file_hook()(point, target);
}

void before_open(const std::string& target) { at_point(FilePoint::before_open, target); }

std::string errno_text() { return system_error_text(errno); }

bool skipped_folder(std::string_view name) {
  static constexpr std::string_view kSkipped[] = {".git", "dist", "build", ".next", "target", ".turbo", "node_modules"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped);
}

struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir) ::closedir(dir);
  }
};

// The canonical root and the canonical file that a relative path names.
struct ResolvedFile {
  std::string root;
  std::string file;
  std::vector<std::string> parts;  // of the file below the root
};

Result<ResolvedFile> resolve_file(std::string root, const std::string& relative) {
  auto file = canonical_path(join_to_root(root, relative));
  if (!file) return Err("could not resolve file: " + file.error());
  ResolvedFile r{std::move(root), std::move(file).value(), {}};
  r.parts = components_below(r.file, r.root);
  return r;
}

// The folder holding the resolved file, opened part by part without following links.
Result<Fd> open_parent(const ResolvedFile& f) {
  std::vector<std::string> folders(f.parts.begin(), f.parts.end() - 1);
  return open_folder_below(f.root, folders);
}

}  // namespace

namespace testing_hooks {
void set_file_hook(std::function<void(FilePoint, const std::string&)> hook) { file_hook() = std::move(hook); }
}  // namespace testing_hooks

Result<std::vector<std::string>> list_workspace_files(const std::string& root) {
  if (!is_directory(root)) return Err("workspace is not a directory: " + root);
  auto canonical_root = canonical_path(root);
  if (!canonical_root) return Err("could not read workspace: " + canonical_root.error());

  struct Folder {
    std::string path;      // as the walk reaches it (below the root as passed)
    std::string relative;  // prefix of the entries' listed paths, ending in "/" (empty for the root)
  };
  std::vector<Folder> stack{{root, ""}};
  std::set<std::pair<dev_t, ino_t>> walked;
  std::vector<std::string> found;
  while (!stack.empty() && found.size() < kWorkspaceListLimit) {
    Folder folder = std::move(stack.back());
    stack.pop_back();
    DirCloser dir{::opendir(folder.path.c_str())};
    if (!dir.dir) return Err("could not read workspace: " + errno_text());
    struct stat self {};
    if (::fstat(::dirfd(dir.dir), &self) == 0 && !walked.insert({self.st_dev, self.st_ino}).second) continue;
    const std::string base = folder.path.back() == '/' ? folder.path : folder.path + "/";
    while (found.size() < kWorkspaceListLimit) {
      errno = 0;
      dirent* entry = ::readdir(dir.dir);
      if (!entry) {
        if (errno != 0) return Err("could not inspect workspace entry: " + errno_text());
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = base + std::string(name);
      bool folder_entry = false, file_entry = false, via_link = false;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return Err("could not inspect workspace entry: " + errno_text());
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        if (type == DT_UNKNOWN) continue;  // a device, FIFO or socket
      }
      if (type == DT_DIR) {
        folder_entry = true;
      } else if (type == DT_REG) {
        file_entry = true;
      } else if (type == DT_LNK) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;  // a broken link
        folder_entry = S_ISDIR(st.st_mode);
        file_entry = S_ISREG(st.st_mode);
        via_link = true;
      }
      if (folder_entry) {
        if (skipped_folder(name)) continue;
        if (via_link) {
          auto target = canonical_path(path);
          if (!target || !fs::within(*target, *canonical_root)) continue;  // never walk out of the root
        }
        stack.push_back({path, folder.relative + std::string(name) + "/"});
      } else if (file_entry) {
        std::string listed = text::lossy(folder.relative + std::string(name));
        std::replace(listed.begin(), listed.end(), '\\', '/');
        found.push_back(std::move(listed));
      }
    }
  }

  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) keys.emplace_back(text::lower(found[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  sorted.reserve(found.size());
  for (const auto& [key, index] : keys) sorted.push_back(std::move(found[index]));
  return sorted;
}

Result<std::string> read_workspace_file(const std::string& root, const std::string& relative) {
  auto canonical_root = canonical_path(root);
  if (!canonical_root) return Err("could not resolve workspace: " + canonical_root.error());
  auto f = resolve_file(*canonical_root, relative);
  if (!f) return Err(f.error());
  const char* outside = "file is outside the attached workspace";
  if (!fs::within(f->file, f->root) || !is_regular_file(f->file) || f->parts.empty()) return Err(outside);
  before_open(f->file);
  auto parent = open_parent(*f);
  if (!parent) return Err("could not read file: " + parent.error());
  Fd fd(::openat(parent->get(), f->parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return Err("could not read file: " + errno_text());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err("could not inspect file: " + errno_text());
  if (!S_ISREG(st.st_mode)) return Err(outside);
  const char* too_large = "file is larger than the 256 KiB preview limit";
  if (static_cast<std::uint64_t>(st.st_size) > kWorkspaceFileLimit) return Err(too_large);
  at_point(FilePoint::after_size_check, f->file);
  // Read at most the limit plus one byte: a file that grew meanwhile is still refused.
  std::string bytes(kWorkspaceFileLimit + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err("could not read file: " + errno_text());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kWorkspaceFileLimit) return Err(too_large);
  bytes.resize(got);
  if (!text::is_valid_utf8(bytes)) return Err("file is not UTF-8 text");
  return bytes;
}

Status write_workspace_file(const std::string& root, const std::string& relative, const std::string& content) {
  auto canonical_root = canonical_path(root);
  if (!canonical_root) return Err("could not resolve workspace: " + canonical_root.error());
  auto f = resolve_file(*canonical_root, relative);
  if (!f) return Err(f.error());
  const char* outside = "file is outside the attached workspace or does not already exist";
  if (!fs::within(f->file, f->root) || !is_regular_file(f->file) || f->parts.empty()) return Err(outside);
  if (touches_git_folder(f->parts)) return Err(kGitFolderRefusal);
  if (content.size() > kWorkspaceFileLimit) return Err("file is larger than the 256 KiB edit limit");
  before_open(f->file);
  auto parent = open_parent(*f);
  if (!parent) return Err("could not write file: " + parent.error());
  // No O_TRUNC here: the file is truncated only once it is known to be a regular file.
  Fd fd(::openat(parent->get(), f->parts.back().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return Err("could not write file: " + errno_text());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Err(outside);
  // A second name of the same file may lie anywhere on the disk (a hard link
  // in the workspace to a file outside it, or a package store's file).
  if (st.st_nlink > 1) return Err(kHardLinkRefusal);
  if (auto kept = keep_checkpoint_copy(f->root, f->parts, parent->get(), f->parts.back()); !kept) return kept;
  if (::ftruncate(fd.get(), 0) != 0) return Err("could not write file: " + errno_text());
  if (!write_all(fd.get(), content)) return Err("could not write file: " + errno_text());
  return ok_status();
}

Status create_workspace_file(const std::string& root, const std::string& relative, const std::string& content) {
  auto canonical_root = resolve_git_workspace(root);
  if (!canonical_root) return Err(canonical_root.error());
  if (holds_nul(relative)) return Err("path must not hold a NUL character");
  if (!is_plain_relative_path(relative)) {
    return Err("path must be a plain relative path inside the workspace, with no '..' or root component");
  }
  const std::vector<std::string> parts = relative_components(relative);
  std::string target = *canonical_root;
  for (const auto& p : parts) target = join_to_root(target, p);
  struct stat st {};
  if (parts.empty() || ::lstat(target.c_str(), &st) == 0) {
    return Err("file already exists — use the write capability to edit it");
  }
  if (content.size() > kWorkspaceFileLimit) return Err("file is larger than the 256 KiB create limit");

  // The deepest folder on the target's path that already exists.
  std::size_t existing = parts.size() - 1;  // number of leading parts that exist
  std::string deepest;
  for (;; --existing) {
    deepest = *canonical_root;
    for (std::size_t i = 0; i < existing; ++i) deepest = join_to_root(deepest, parts[i]);
    if (existing == 0 || path_exists(deepest)) break;
  }
  const char* outside = "file is outside the attached workspace";
  auto canonical_deepest = canonical_path(deepest);
  if (!canonical_deepest || !fs::within(*canonical_deepest, *canonical_root)) return Err(outside);
  std::vector<std::string> below = components_below(*canonical_deepest, *canonical_root);
  std::vector<std::string> whole = below;
  whole.insert(whole.end(), parts.begin() + static_cast<std::ptrdiff_t>(existing), parts.end());
  if (touches_git_folder(whole)) return Err(kGitFolderRefusal);

  auto dir = open_folder_below(*canonical_root, below);
  if (!dir) return Err("could not create parent directories: " + dir.error());
  Fd folder = std::move(dir).value();
  for (std::size_t i = existing; i + 1 < parts.size(); ++i) {
    if (::mkdirat(folder.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
      return Err("could not create parent directories: " + errno_text());
    }
    Fd next(::openat(folder.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return Err("could not create parent directories: " + errno_text());
    folder = std::move(next);
  }
  before_open(target);
  Fd fd(::openat(folder.get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) return Err("could not create file: " + errno_text());
  if (!write_all(fd.get(), content)) return Err("could not create file: " + errno_text());

  const std::string key = workspace_key(*canonical_root);
  bool recorded = workspace_file_registry().with([&](CreatedFiles& files) { files[key].push_back(relative); });
  if (!recorded) return Err(kFileRegistryUnavailable);
  return ok_status();
}

Status delete_workspace_file(const std::string& root, const std::string& relative) {
  auto canonical_root = resolve_git_workspace(root);
  if (!canonical_root) return Err(canonical_root.error());
  auto f = resolve_file(*canonical_root, relative);
  if (!f) return Err(f.error());
  const char* outside = "file is outside the attached workspace or does not exist";
  if (!fs::within(f->file, f->root) || !is_regular_file(f->file) || f->parts.empty()) return Err(outside);
  if (touches_git_folder(f->parts)) return Err(kGitFolderRefusal);

  // The tracked-file test names the file that would be deleted, literally: a
  // tracked link or a glob never vouches for an untracked file.
  std::string below;
  for (const auto& p : f->parts) below += (below.empty() ? "" : "/") + p;
  auto args = git_internal_options();
  args.insert(args.end(), {"ls-files", "--error-unmatch", "--", below});
  ChildSpec spec = git_child(std::move(args), f->root);
  spec.out = ChildOutput::discard;
  spec.err = ChildOutput::discard;
  auto tracked = run_child(spec);
  if (!tracked) return Err("could not check Git tracking: " + tracked.error());
  if (!tracked->output.exit.success()) {
    return Err(
        "only files already tracked by Git can be deleted through this capability, so the deletion stays "
        "recoverable from a checkpoint");
  }

  before_open(f->file);
  auto parent = open_parent(*f);
  if (!parent) return Err("could not delete file: " + parent.error());
  struct stat st {};
  if (::fstatat(parent->get(), f->parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Err("could not delete file: " + errno_text());
  }
  if (!S_ISREG(st.st_mode)) return Err(outside);
  if (auto kept = keep_checkpoint_copy(f->root, f->parts, parent->get(), f->parts.back()); !kept) return kept;
  if (::unlinkat(parent->get(), f->parts.back().c_str(), 0) != 0) return Err("could not delete file: " + errno_text());
  return ok_status();
}

Result<std::string> required_text_argument(const json& arguments, const std::string& key) {
  if (arguments.is_object()) {
    auto it = arguments.find(key);
    if (it != arguments.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      return it->get<std::string>();
    }
  }
  return Err("capability argument '" + key + "' must be a non-empty string");
}

Result<std::string> content_argument(const json& arguments) {
  if (arguments.is_object()) {
    auto it = arguments.find("content");
    if (it != arguments.end() && it->is_string()) return it->get<std::string>();
  }
  return Err("capability argument 'content' must be a string");
}

}  // namespace lq
