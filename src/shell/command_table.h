// The program's command table and the bridge's way into it.
#pragma once

#include "framework/bridge.h"
#include "framework/command_dispatcher.h"

namespace lq {

// Every command of the program and of the platform facilities.
const CommandTable& command_table();

// Answers one call from a page: through the table, or "Command {name} not found".
void dispatch_command(BridgeCall call, BridgeAnswer answer);

}  // namespace lq
