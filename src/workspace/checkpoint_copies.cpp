#include "workspace/checkpoint_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_process.h"
#include "workspace/git_program.h"
#include "workspace/workspace_root.h"

namespace lq {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::vector<std::string> split_relative(const std::string& relative) {
  std::vector<std::string> parts;
  for (std::size_t begin = 0; begin <= relative.size();) {
    std::size_t end = relative.find('/', begin);
    if (end == std::string::npos) end = relative.size();
    parts.push_back(relative.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

long long nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

FileMark mark_of(const struct stat& st) {
  return FileMark{true, st.st_dev, st.st_ino, st.st_size, st.st_mode, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// The mark of `name` in `parent`, links not followed; an absent file has the empty mark.
FileMark mark_in(int parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FileMark{};
  return mark_of(st);
}

// The mark of a root-relative path, every folder on the way opened without following links.
FileMark mark_at(const std::string& canonical_root, const std::string& relative) {
  const auto parts = split_relative(relative);
  auto folder = open_folder_below(canonical_root, std::vector<std::string>(parts.begin(), parts.end() - 1));
  if (!folder) return FileMark{};
  return mark_in(folder->get(), parts.back());
}

// A file nobody can name, on the workspace's own disk: it holds the copies
// and goes when the program ends.
std::shared_ptr<Fd> make_store(const std::string& canonical_root) {
  Fd fd(::open(canonical_root.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    std::string name = canonical_root + "/.lq-checkpoint-XXXXXX";
    fd = Fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.valid()) ::unlink(name.c_str());
  }
  if (!fd.valid()) return nullptr;
  return std::make_shared<Fd>(std::move(fd));
}

// Copies `size` bytes of the open file into the store at `offset`, a chunk at a time.
Status copy_into(int from, int store, off_t offset, off_t size) {
  char chunk[kChunk];
  off_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(from, chunk, static_cast<std::size_t>(std::min<off_t>(size - done, kChunk)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Err(system_error_text(errno));
    if (got == 0) return Err("the file changed while it was copied");
    for (ssize_t put = 0; put < got;) {
      const ssize_t w = ::pwrite(store, chunk + put, static_cast<std::size_t>(got - put), offset + done + put);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Err(system_error_text(errno));
      put += w;
    }
    done += got;
  }
  return ok_status();
}

// Opens `name` in `parent` for a copy: a regular file, not a link, within the per-file limit.
Result<Fd> open_for_copy(int parent, const std::string& name, struct stat& st) {
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return Err(system_error_text(errno));
  if (::fstat(fd.get(), &st) != 0) return Err(system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return Err("not a regular file");
  if (static_cast<std::size_t>(st.st_size) > kCheckpointCopyLimit) return Err("the file is larger than 16 MiB");
  return fd;
}

// The folder of `folders` below the root, made where missing, one part at a time without following links.
Result<Fd> make_folders_below(const std::string& canonical_root, const std::vector<std::string>& folders) {
  auto opened = open_folder_below(canonical_root, {});
  if (!opened) return Err(opened.error());
  Fd folder = std::move(opened).value();
  for (const auto& part : folders) {
    if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return Err(system_error_text(errno));
    Fd next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return Err(system_error_text(errno));
    folder = std::move(next);
  }
  return folder;
}

// Writes the copy back over the file; answers the file's new mark.
Result<FileMark> write_back(const std::string& canonical_root, const std::string& relative, int store,
                            const StoredCopy& copy) {
  const auto parts = split_relative(relative);
  auto folder = make_folders_below(canonical_root, std::vector<std::string>(parts.begin(), parts.end() - 1));
  if (!folder) return Err(folder.error());
  Fd fd(::openat(folder->get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 copy.mode));
  if (!fd.valid()) return Err(system_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Err("not a regular file");
  if (::ftruncate(fd.get(), 0) != 0) return Err(system_error_text(errno));
  char chunk[kChunk];
  for (off_t done = 0; done < copy.size;) {
    const ssize_t got =
        ::pread(store, chunk, static_cast<std::size_t>(std::min<off_t>(copy.size - done, kChunk)), copy.offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Err(got == 0 ? std::string("the checkpoint copy is short") : system_error_text(errno));
    if (!write_all(fd.get(), std::string_view(chunk, static_cast<std::size_t>(got)))) {
      return Err(system_error_text(errno));
    }
    done += got;
  }
  if (::fchmod(fd.get(), copy.mode) != 0 || ::fstat(fd.get(), &st) != 0) return Err(system_error_text(errno));
  return mark_of(st);
}

struct StatusEntry {
  std::string path;
  bool ignored = false;
};

// Every path Git's status names, ignored ones included, from its NUL-separated
// form (a move names its new path, then its old one).
Result<std::vector<StatusEntry>> status_entries(const std::string& folder) {
  auto args = git_internal_options();
  args.insert(args.end(), {"status", "--porcelain", "-z", "--untracked-files=all", "--ignored"});
  auto status = run_child(git_child(std::move(args), folder));
  if (!status) return Err("could not read git status: " + status.error());
  if (!status->output.exit.success()) return Err("workspace is not a Git repository");
  std::vector<StatusEntry> out;
  const std::string& text = status->output.out;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\0', begin);
    if (end == std::string::npos) end = text.size();
    const std::string_view record(text.data() + begin, end - begin);
    begin = end + 1;
    if (record.size() < 4) continue;
    out.push_back({std::string(record.substr(3)), record.substr(0, 2) == "!!"});
    if (record[0] == 'R' || record[0] == 'C') {
      end = text.find('\0', begin);
      if (end == std::string::npos) end = text.size();
      out.push_back({text.substr(begin, end - begin), false});
      begin = end + 1;
    }
  }
  return out;
}

}  // namespace

Guarded<Checkpoints>& checkpoints() {
  static Guarded<Checkpoints> all;
  return all;
}

Result<std::string> repository_status(const std::string& folder) {
  auto args = git_internal_options();
  args.insert(args.end(), {"status", "--porcelain", "-z", "--untracked-files=all"});
  auto status = run_child(git_child(std::move(args), folder));
  if (!status) return Err("could not read git status: " + status.error());
  return status->output.out;
}

namespace {

// Records the files below `prefix` (a repository's folder, "" for the root)
// that its Git cannot set back; a nested repository or submodule is recorded
// in the same way from inside, with its status.
Status record_repository(Checkpoint& checkpoint, const std::string& canonical_root, const std::string& prefix) {
  const std::string folder_path = prefix.empty() ? canonical_root : canonical_root + "/" + prefix;
  auto entries = status_entries(folder_path);
  if (!entries) return Err(entries.error());
  for (const auto& entry : *entries) {
    std::string path = (prefix.empty() ? "" : prefix + "/") + entry.path;
    if (!path.empty() && path.back() == '/') path.pop_back();
    const auto parts = split_relative(path);
    auto folder = open_folder_below(canonical_root, std::vector<std::string>(parts.begin(), parts.end() - 1));
    if (!folder) continue;  // below a link: nothing of it is the workspace's
    const FileMark mark = mark_in(folder->get(), parts.back());
    if (mark.exists && S_ISDIR(mark.mode)) {
      // A nested repository or a submodule: Git answers for its files only from inside.
      auto inner = repository_status(canonical_root + "/" + path);
      if (!inner || !record_repository(checkpoint, canonical_root, path)) continue;
      checkpoint.repositories[path] = std::move(inner).value();
      continue;
    }
    SavedFile saved{mark, std::nullopt};
    struct stat st {};
    if (!entry.ignored && checkpoint.store && mark.exists && S_ISREG(mark.mode) &&
        checkpoint.store_end + mark.size <= kCheckpointStoreLimit) {
      if (auto from = open_for_copy(folder->get(), parts.back(), st); from && mark_of(st) == mark) {
        if (copy_into(from->get(), checkpoint.store->get(), checkpoint.store_end, st.st_size)) {
          saved.copy = StoredCopy{checkpoint.store_end, st.st_size, static_cast<mode_t>(st.st_mode & 07777)};
          checkpoint.store_end += st.st_size;
        }
      }
    }
    checkpoint.files.emplace(path, std::move(saved));
  }
  return ok_status();
}

}  // namespace

Status record_checkpoint(const std::string& canonical_root) {
  Checkpoint checkpoint;
  checkpoint.store = make_store(canonical_root);
  if (auto recorded = record_repository(checkpoint, canonical_root, ""); !recorded) return recorded;
  const std::string key = workspace_key(canonical_root);
  if (!checkpoints().with([&](Checkpoints& all) { all[key] = std::move(checkpoint); })) {
    return Err(kCheckpointCopiesUnavailable);
  }
  return ok_status();
}

Status keep_checkpoint_copy(const std::string& canonical_root, const std::vector<std::string>& parts, int parent,
                            const std::string& name) {
  const std::string key = workspace_key(canonical_root);
  const std::string relative = joined(parts);
  struct Wanted {
    std::shared_ptr<Fd> store;
    FileMark mark;
  };
  auto wanted = checkpoints().with([&](Checkpoints& all) -> std::optional<Wanted> {
    auto it = all.find(key);
    if (it == all.end()) return std::nullopt;
    auto file = it->second.files.find(relative);
    // A file clean at the checkpoint is Git's to set back; one not there then is new.
    if (file == it->second.files.end() || file->second.copy) return std::nullopt;
    return Wanted{it->second.store, file->second.mark};
  });
  if (!wanted) return Err(kCheckpointCopiesUnavailable);
  if (!*wanted) return ok_status();
  const std::string failed = "could not keep a checkpoint copy of " + relative + ": ";
  // Changed since the checkpoint by something else: this is not the checkpoint's content.
  if (mark_in(parent, name) != (*wanted)->mark) return ok_status();
  if (!(*wanted)->store) return Err(failed + "the workspace has no room for a file of copies");
  struct stat st {};
  auto from = open_for_copy(parent, name, st);
  if (!from) return Err(failed + from.error());
  auto offset = checkpoints().with([&](Checkpoints& all) -> std::optional<off_t> {
    auto it = all.find(key);
    if (it == all.end() || it->second.store != (*wanted)->store) return std::nullopt;
    if (it->second.store_end + st.st_size > kCheckpointStoreLimit) return std::nullopt;
    const off_t at = it->second.store_end;
    it->second.store_end += st.st_size;
    return at;
  });
  if (!offset) return Err(kCheckpointCopiesUnavailable);
  if (!*offset) return Err(failed + "the checkpoint's copies are over 512 MiB");
  if (auto copied = copy_into(from->get(), (*wanted)->store->get(), **offset, st.st_size); !copied) {
    return Err(failed + copied.error());
  }
  bool recorded = checkpoints().with([&](Checkpoints& all) {
    auto it = all.find(key);
    if (it == all.end() || it->second.store != (*wanted)->store) return;
    auto file = it->second.files.find(relative);
    if (file != it->second.files.end()) {
      file->second.copy = StoredCopy{**offset, st.st_size, static_cast<mode_t>(st.st_mode & 07777)};
    }
  });
  if (!recorded) return Err(kCheckpointCopiesUnavailable);
  return ok_status();
}

std::set<std::string> checkpoint_paths(const std::string& canonical_root) {
  const std::string key = workspace_key(canonical_root);
  std::set<std::string> paths;
  checkpoints().with([&](Checkpoints& all) {
    auto it = all.find(key);
    if (it == all.end()) return;
    for (const auto& [path, saved] : it->second.files) paths.insert(path);
    for (const auto& [path, status] : it->second.repositories) paths.insert(path);
  });
  return paths;
}

Result<PutBack> put_back_checkpoint_files(const std::string& canonical_root) {
  const std::string key = workspace_key(canonical_root);
  auto taken = checkpoints().with([&](Checkpoints& all) -> std::optional<Checkpoint> {
    auto it = all.find(key);
    if (it == all.end()) return std::nullopt;
    return it->second;
  });
  if (!taken) return Err(kCheckpointCopiesUnavailable);
  PutBack out;
  if (!*taken) return out;
  Checkpoint& checkpoint = **taken;
  std::map<std::string, FileMark> new_marks;
  for (const auto& [path, saved] : checkpoint.files) {
    if (mark_at(canonical_root, path) == saved.mark) continue;
    if (!saved.copy || !checkpoint.store) {
      out.not_restored.push_back(path);
      continue;
    }
    auto written = write_back(canonical_root, path, checkpoint.store->get(), *saved.copy);
    if (!written) return Err("could not restore " + path + ": " + written.error());
    new_marks[path] = *written;
    out.restored.push_back(path);
  }
  // The files written back are as the checkpoint had them: a later restore compares against their new marks.
  if (!checkpoints().with([&](Checkpoints& all) {
        auto it = all.find(key);
        if (it == all.end() || it->second.store != checkpoint.store) return;
        for (const auto& [path, mark] : new_marks) it->second.files[path].mark = mark;
      })) {
    return Err(kCheckpointCopiesUnavailable);
  }
  return out;
}

std::vector<std::string> changed_repositories(const std::string& canonical_root) {
  const std::string key = workspace_key(canonical_root);
  auto repositories = checkpoints().with([&](Checkpoints& all) {
    auto it = all.find(key);
    return it == all.end() ? std::map<std::string, std::string>{} : it->second.repositories;
  });
  std::vector<std::string> changed;
  if (!repositories) return changed;
  for (const auto& [path, status] : *repositories) {
    auto now = repository_status(canonical_root + "/" + path);
    if (!now || *now != status) changed.push_back(path);
  }
  return changed;
}

}  // namespace lq
