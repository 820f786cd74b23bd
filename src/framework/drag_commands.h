// Dragging files out, on the command table: plugin:drag|start_drag {items,
// icon}. The drag runs from the top of the event loop (see
// event_loop_call.h), so the pages under it can take the drop.
#pragma once

#include "framework/command_dispatcher.h"

namespace lq {

void register_drag_commands(CommandTable& table);

}  // namespace lq
