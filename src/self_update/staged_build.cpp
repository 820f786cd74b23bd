#include "self_update/staged_build.h"

#include <unistd.h>

#include "self_update/app_exe_path.h"

namespace fs = std::filesystem;

namespace lq {

std::optional<FileTime> exe_time(const std::optional<std::string>& exe_path) {
  if (!exe_path) return std::nullopt;
  std::error_code ec;
  const FileTime t = fs::last_write_time(*exe_path, ec);
  if (ec) return std::nullopt;
  return t;
}

bool update_ready(const std::optional<FileTime>& startup, const std::optional<std::string>& exe_path) {
  if (!startup || build_in_progress(exe_path)) return false;
  const auto now = exe_time(exe_path);
  return now && *now > *startup;
}

bool build_in_progress(const std::optional<std::string>& exe_path) {
  if (!exe_path) return false;
  std::error_code ec;
  return fs::exists(fs::path(*exe_path).parent_path() / "building.flag", ec);
}

namespace {

// A candidate for the fall-back search. The execute bit keeps out files that
// cannot be started, among them an update still being written (created 0600).
std::optional<FileTime> candidate_time(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  if (name.rfind(kProgramFileName, 0) != 0) return std::nullopt;
  std::error_code ec;
  if (!entry.is_regular_file(ec) || ec) return std::nullopt;
  if (::access(entry.path().c_str(), X_OK) != 0) return std::nullopt;
  const FileTime t = fs::last_write_time(entry.path(), ec);
  if (ec) return std::nullopt;
  return t;
}

}  // namespace

Result<std::string> find_restart_target(const std::optional<std::string>& exe_path) {
  if (!exe_path) return Err(std::string("could not locate ") + kProgramFileName);
  if (build_in_progress(exe_path)) return Err(kBuildStillRunning);
  std::error_code ec;
  if (fs::exists(*exe_path, ec)) return *exe_path;

  std::optional<std::pair<FileTime, fs::path>> best;
  const fs::path folder = fs::path(*exe_path).parent_path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto t = candidate_time(*it);
    if (t && (!best || *t >= best->first)) best.emplace(*t, it->path());
  }
  if (!best) return Err("no lumaro-quarn exe found near " + *exe_path);
  return best->second.string();
}

}  // namespace lq
