#include "workspace/workspace_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/child_process.h"
#include "workspace/path_rules.h"
#include "framework/text.h"

namespace lq {

Result<std::string> canonical_path(const std::string& path) {
  if (holds_nul(path)) return Err("the path holds a NUL character");
  if (path.empty()) return Err(system_error_text(ENOENT));
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return Err(system_error_text(errno));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

namespace {

bool stat_following(const std::string& path, struct stat& st) {
  return !holds_nul(path) && !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat_following(path, st) && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return stat_following(path, st) && S_ISREG(st.st_mode);
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return stat_following(path, st);
}

bool is_git_folder(const std::string& root) {
  return is_directory(root) && path_exists(join_to_root(root, ".git"));
}

Result<std::string> resolve_git_workspace(const std::string& root) {
  auto canonical = canonical_path(root);
  if (!canonical) return Err("could not resolve workspace: " + canonical.error());
  if (!is_git_folder(*canonical)) return Err("attach a Git workspace before using workspace capabilities");
  return canonical;
}

std::string workspace_key(const std::string& canonical_root) { return text::lossy(canonical_root); }

Result<Fd> open_folder_below(const std::string& canonical_root, const std::vector<std::string>& folders) {
  Fd dir(::open(canonical_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return Err(system_error_text(errno));
  for (const auto& name : folders) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || holds_nul(name)) {
      return Err(system_error_text(EINVAL));
    }
    Fd next(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return Err(system_error_text(errno));
    dir = std::move(next);
  }
  return dir;
}

}  // namespace lq
