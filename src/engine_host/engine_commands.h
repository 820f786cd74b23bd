// engine_start, engine_send and engine_stop on the command bridge, over the
// program's one engine host.
#pragma once

#include "framework/command_dispatcher.h"

namespace lq {

void register_engine_commands(CommandTable& table);

// Stops every engine the program started; called once the event loop has
// ended, so no engine outlives the program with the key in its environment.
void stop_all_engines();

}  // namespace lq
