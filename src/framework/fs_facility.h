// The file facility the pages call as `plugin:fs|<command>`: every path is
// checked against the user's folders (see fs_scope.h) before it is touched.
#pragma once

#include <functional>
#include <string>

#include "framework/command_dispatcher.h"
#include "framework/fs_scope.h"

namespace lq {

void register_fs_commands(CommandTable& table, fs::DataFolder data);

}  // namespace lq
