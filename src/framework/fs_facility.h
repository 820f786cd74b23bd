// The file facility the pages call as `plugin:fs|<command>`: every path is
// checked against the user's folders (see fs_scope.h) before it is touched.
#pragma once

#include <functional>
#include <string>

#include "framework/command_dispatcher.h"

namespace lq {

// data_dir answers the data folder afresh on each call, so a moved data folder
// is in scope at once.
void register_fs_commands(CommandTable& table, std::function<std::string()> data_dir);

}  // namespace lq
