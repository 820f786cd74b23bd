// The running executable's own path.
#pragma once

#include <optional>
#include <string>

namespace lq {

// The path as it was on the first call, which start-up makes: once an update
// renames a new file over the executable, the system reports the running one
// as deleted, and a restart must still start the file at this path.
std::optional<std::string> executable_path();
// The folder of that path; none when it cannot be obtained.
std::optional<std::string> executable_dir();

}  // namespace lq
