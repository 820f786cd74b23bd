// The running executable's own path.
#pragma once

#include <optional>
#include <string>

namespace lq {

std::optional<std::string> executable_path();
// The folder of the running executable; none when it cannot be obtained.
std::optional<std::string> executable_dir();

}  // namespace lq
