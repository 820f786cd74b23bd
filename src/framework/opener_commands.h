// The opener facility on the command table: plugin:opener|open_url {url,
// with}, open_path {path, with}, reveal_item_in_dir {path}. open_path admits
// the user's folders, with the data folder resolved afresh on each call as the
// file facility does.
#pragma once

#include <functional>
#include <string>

#include "framework/command_dispatcher.h"
#include "framework/fs_scope.h"

namespace lq {

void register_opener_commands(CommandTable& table, fs::DataFolder data);

}  // namespace lq
