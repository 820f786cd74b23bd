// The event facility on the command table: plugin:event|listen {event} and
// unlisten {event} for the calling page, emit {event, payload} to every
// window, emit_to {target, event, payload} to one label.
#pragma once

#include "framework/command_dispatcher.h"

namespace lq {

void register_event_commands(CommandTable& table);

}  // namespace lq
