#pragma once

#include <optional>
#include <string>

namespace lq {

// The program's file name, whatever name the running executable bears.
inline constexpr const char* kProgramFileName = "lumaro-quarn";

// lumaro-quarn in the folder of the running executable as recorded at
// start-up (see executable_path); none when that folder cannot be obtained.
std::optional<std::string> app_exe_path();

}  // namespace lq
