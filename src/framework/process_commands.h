// The process facility on the command table: plugin:process|exit {code},
// restart.
#pragma once

#include "framework/command_dispatcher.h"

namespace lq {

void register_process_commands(CommandTable& table);

}  // namespace lq
