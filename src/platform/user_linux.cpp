#include <pwd.h>
#include <unistd.h>

#include "platform/user.h"

namespace lq {

bool running_as_root() { return ::geteuid() == 0; }

std::optional<std::string> account_home() {
  const passwd* pw = ::getpwuid(::getuid());
  if (!pw || !pw->pw_dir) return std::nullopt;
  return std::string(pw->pw_dir);
}

}  // namespace lq
