#include "workspace/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "framework/text.h"
#include "platform/child_process.h"
#include "workspace/checkpoint_copies.h"
#include "workspace/file_registry.h"
#include "workspace/git_program.h"
#include "workspace/git_status.h"
#include "workspace/path_rules.h"
#include "workspace/workspace_root.h"

namespace lq {

void to_json(json& j, const RestoreResult& r) {
  j = json::object();
  j["restored"] = r.restored;
  j["skipped"] = r.skipped;
  j["created_removed"] = r.created_removed;
}

std::string restore_path(std::string_view line) {
  std::string file = status_line_file(line);
  std::string_view path = status_line_path(line);
  const bool quoted = !path.empty() && path.back() == '"' && path.find('"') != std::string_view::npos;
  if (quoted) return file;
  return std::string(text::trim(file));
}

namespace {

// Absolute, or holding a ".." part: Git printed a path outside the root.
bool leaves_root(std::string_view path) {
  if (!path.empty() && path[0] == '/') return true;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(begin, end - begin) == "..") return true;
    begin = end + 1;
  }
  return false;
}

// Deletes a regular file below the root without following links.
bool delete_created_file(const std::string& canonical_root, const std::vector<std::string>& parts) {
  if (parts.empty()) return false;
  for (const auto& p : parts) {
    if (p == "..") return false;
  }
  auto dir = open_folder_below(canonical_root, std::vector<std::string>(parts.begin(), parts.end() - 1));
  if (!dir) return false;
  struct stat st {};
  if (::fstatat(dir->get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::unlinkat(dir->get(), parts.back().c_str(), 0) == 0;
}

// Sets the file back: from the index when only the working copy changed; from
// HEAD, index and working copy both, when a change was staged since the
// checkpoint (the index then holds no checkpoint version). A file clean at
// the checkpoint was as HEAD has it.
Status git_restore(const std::string& root, const std::string& path, bool staged) {
  auto args = git_internal_options();
  args.insert(args.end(), {"restore"});
  if (staged) args.insert(args.end(), {"--source=HEAD", "--staged"});
  args.insert(args.end(), {"--worktree", "--", path});
  auto restored = run_child(git_child(std::move(args), root));
  if (!restored) return Err(restored.error());
  if (!restored->output.exit.success()) return Err(std::string(text::trim(text::lossy(restored->output.err))));
  return ok_status();
}

}  // namespace

Result<RestoreResult> restore_workspace_checkpoint(const std::string& root,
                                                   const std::vector<std::string>& baseline_status) {
  if (!is_directory(root)) return Err("workspace is not a directory: " + root);

  auto status_args = git_internal_options();
  status_args.insert(status_args.end(), {"status", "--short", "--untracked-files=all"});
  auto status = run_child(git_child(std::move(status_args), root));
  if (!status) return Err("could not read git status: " + status.error());
  if (!status->output.exit.success()) return Err("workspace is not a Git repository");

  // Only the top folder of a repository: from a subfolder Git prints paths
  // relative to it, "../" included.
  auto canonical_root = canonical_path(root);
  if (!canonical_root) return Err("could not resolve workspace: " + canonical_root.error());
  auto top = run_child(git_child({"rev-parse", "--show-toplevel"}, root));
  if (!top) return Err("could not read git status: " + top.error());
  if (!top->output.exit.success()) return Err("workspace is not a Git repository");
  auto canonical_top = canonical_path(std::string(text::trim(top->output.out)));
  if (!canonical_top || *canonical_top != *canonical_root) {
    return Err("workspace is not the top folder of its Git repository");
  }

  std::set<std::string> baseline;
  for (const auto& line : baseline_status) baseline.insert(text::lossy(restore_path(line)));

  RestoreResult result;
  std::set<std::string> new_untracked;
  for (const auto& line : text::split_lines(status->output.out)) {
    const std::string raw = restore_path(line);  // bytes as Git names the file
    const std::string path = text::lossy(raw);
    if (path.empty()) continue;
    if (baseline.count(path)) continue;
    if (leaves_root(raw)) return Err("could not restore " + path + ": the path leaves the workspace");
    if (line.rfind("??", 0) == 0) {
      new_untracked.insert(path);
      result.skipped.push_back(path);
      continue;
    }
    const char staged = line.empty() ? ' ' : line[0];
    if (staged == 'A' || staged == 'C') {
      // Added to the index since the checkpoint: neither version is the
      // checkpoint's, so the file stays as it is and is named as left.
      result.skipped.push_back(path);
      continue;
    }
    std::string put_back = raw;
    if (staged == 'R') {
      // A move since the checkpoint: the old name comes back, the new one stays as added.
      auto source = status_line_source(line);
      if (!source) return Err("could not restore " + path + ": the old name of the moved file is unknown");
      put_back = *source;
      if (leaves_root(put_back)) return Err("could not restore " + text::lossy(put_back) + ": the path leaves the workspace");
      result.skipped.push_back(path);
    }
    if (auto done = git_restore(root, put_back, staged != ' '); !done) {
      return Err("could not restore " + text::lossy(put_back) + ": " + done.error());
    }
    result.restored.push_back(text::lossy(put_back));
  }

  auto copies = put_back_checkpoint_copies(*canonical_root);
  if (!copies) return Err(copies.error());
  for (const auto& relative : *copies) {
    const std::string path = text::lossy(relative);
    if (std::find(result.restored.begin(), result.restored.end(), path) == result.restored.end()) {
      result.restored.push_back(path);
    }
  }

  const std::string key = workspace_key(*canonical_root);
  bool done = workspace_file_registry().with([&](CreatedFiles& files) {
    auto& created = files[key];
    for (const auto& relative : created) {
      const std::string normal = text::lossy(normalized_relative(relative));
      if (!new_untracked.count(normal)) continue;
      if (!delete_created_file(*canonical_root, relative_components(relative))) continue;
      result.created_removed.push_back(relative);
      std::erase(result.skipped, normal);
    }
    created.clear();
  });
  if (!done) return Err(kFileRegistryUnavailable);
  return result;
}

}  // namespace lq
