#include "self_update/app_exe_path.h"

#include "platform/executable.h"

namespace lq {

std::optional<std::string> app_exe_path() {
  auto dir = executable_dir();
  if (!dir) return std::nullopt;
  return (*dir == "/" ? std::string() : *dir) + "/" + kProgramFileName;
}

}  // namespace lq
