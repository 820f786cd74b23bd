// The user this process runs as.
#pragma once

#include <optional>
#include <string>

namespace lq {

// Whether the process runs with root's rights.
bool running_as_root();

// The home folder the account database gives for this user; none when it has none.
std::optional<std::string> account_home();

}  // namespace lq
