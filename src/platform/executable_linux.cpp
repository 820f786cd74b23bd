#include <unistd.h>

#include <climits>

#include "platform/executable.h"

namespace lq {

namespace {

std::optional<std::string> read_executable_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::optional<std::string> executable_path() {
  static const std::optional<std::string> path = read_executable_path();
  return path;
}

std::optional<std::string> executable_dir() {
  auto path = executable_path();
  if (!path) return std::nullopt;
  auto slash = path->rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return path->substr(0, slash == 0 ? 1 : slash);
}

}  // namespace lq
