#pragma once

#include <optional>
#include <string>

namespace lq {

// The program's file name, whatever name the running executable bears.
inline constexpr const char* kProgramFileName = "lumaro-quarn";

// lumaro-quarn in the folder of the running executable; none when that folder
// cannot be obtained. The folder is read once, on the first call (start-up):
// after an update renamed a new file over the executable the system reports
// the old one as deleted, and a restart must still find the folder.
std::optional<std::string> app_exe_path();

}  // namespace lq
