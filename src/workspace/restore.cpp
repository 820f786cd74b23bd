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
  j["not_restored"] = r.not_restored;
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

std::string without_slash(std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The file exists and the repository holding it (the workspace, or the
// nested repository or submodule it lies in) does not track it.
bool untracked_below(const std::string& canonical_root, const std::vector<std::string>& parts) {
  if (parts.empty()) return false;
  for (const auto& p : parts) {
    if (p == "..") return false;
  }
  for (std::size_t depth = parts.size() - 1;; --depth) {
    std::string folder = canonical_root;
    for (std::size_t i = 0; i < depth; ++i) folder += "/" + parts[i];
    if (depth == 0 || is_git_folder(folder)) {
      std::string rest;
      for (std::size_t i = depth; i < parts.size(); ++i) rest += (rest.empty() ? "" : "/") + parts[i];
      auto args = git_internal_options();
      args.insert(args.end(), {"ls-files", "--error-unmatch", "--", rest});
      ChildSpec spec = git_child(std::move(args), folder);
      spec.out = ChildOutput::discard;
      spec.err = ChildOutput::discard;
      auto tracked = run_child(spec);
      return tracked && !tracked->output.exit.success();
    }
  }
}

// Whether Git still names the submodule as changed.
bool still_changed(const std::string& root, const std::string& path) {
  auto args = git_internal_options();
  args.insert(args.end(), {"status", "--porcelain", "--", path});
  auto status = run_child(git_child(std::move(args), root));
  return !status || !text::trim(status->output.out).empty();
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

  // The checkpoint answers for the files Git cannot set back; a baseline
  // line names such a file too when this run of the program holds no checkpoint.
  const std::set<std::string> recorded = checkpoint_paths(*canonical_root);
  std::set<std::string> baseline = recorded;
  for (const auto& line : baseline_status) baseline.insert(without_slash(text::lossy(restore_path(line))));

  RestoreResult result;
  std::set<std::string> new_untracked;
  std::set<std::string> listed;                 // every path the status names
  std::vector<std::string> repositories;        // submodules changed since the checkpoint
  for (const auto& line : text::split_lines(status->output.out)) {
    const std::string raw = restore_path(line);  // bytes as Git names the file
    const std::string path = text::lossy(raw);
    if (path.empty()) continue;
    listed.insert(path);
    if (baseline.count(without_slash(path))) continue;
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
    if (is_directory(*canonical_root + "/" + raw)) {
      // A submodule: Git sets its files back only from inside it. Looked at
      // again once the agent's files in it are gone.
      repositories.push_back(raw);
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

  auto copies = put_back_checkpoint_files(*canonical_root);
  if (!copies) return Err(copies.error());
  for (const auto& relative : copies->restored) result.restored.push_back(text::lossy(relative));
  for (const auto& relative : copies->not_restored) result.not_restored.push_back(text::lossy(relative));

  const std::string key = workspace_key(*canonical_root);
  bool done = workspace_file_registry().with([&](CreatedFiles& files) {
    auto& created = files[key];
    for (const auto& relative : created) {
      const std::string normal = text::lossy(normalized_relative(relative));
      const auto parts = relative_components(relative);
      if (recorded.count(normal)) continue;  // there at the checkpoint: the checkpoint answers for it
      if (new_untracked.count(normal)) {
        if (!delete_created_file(*canonical_root, parts)) continue;
        result.created_removed.push_back(relative);
        std::erase(result.skipped, normal);
      } else if (!listed.count(normal) && untracked_below(*canonical_root, parts) &&
                 delete_created_file(*canonical_root, parts)) {
        // Ignored, or in a nested repository or submodule, where the status does not list it.
        result.created_removed.push_back(relative);
      }
    }
    created.clear();
  });
  if (!done) return Err(kFileRegistryUnavailable);

  for (const auto& path : repositories) {
    if (still_changed(root, path)) result.not_restored.push_back(text::lossy(path));
  }
  for (const auto& path : changed_repositories(*canonical_root)) result.not_restored.push_back(text::lossy(path));
  return result;
}

}  // namespace lq
