#pragma once

#include <optional>
#include <string>

namespace lq {

// lumaro-quarn in the folder of the running executable; none when that folder
// cannot be obtained.
std::optional<std::string> app_exe_path();

}  // namespace lq
