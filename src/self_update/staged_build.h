// A build staged beside the running executable: the newer lumaro-quarn that an
// outside build writes there, the building.flag it keeps while compiling, and
// the file a restart goes into.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "framework/result.h"

namespace lq {

using FileTime = std::filesystem::file_time_type;

// The modification time of the file at `exe_path`; none when it cannot be read.
std::optional<FileTime> exe_time(const std::optional<std::string>& exe_path);

// While the marker stands the executable may be half written: no update is
// ready and no restart goes into it.
inline constexpr const char* kBuildStillRunning = "a new build is still being written; restart once it is done";

// True when the file at `exe_path` was modified strictly later than `startup`
// and no build is in progress.
bool update_ready(const std::optional<FileTime>& startup, const std::optional<std::string>& exe_path);

// True when an entry "building.flag" (file or folder) stands beside `exe_path`.
bool build_in_progress(const std::optional<std::string>& exe_path);

// The executable a restart starts (none while a build is in progress):
// `exe_path` when it exists, else the newest
// executable regular file of its folder whose name begins with "lumaro-quarn"
// (the last listed wins a tie).
Result<std::string> find_restart_target(const std::optional<std::string>& exe_path);

}  // namespace lq
