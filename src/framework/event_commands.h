// The event facility on the command table: plugin:event|listen {event} and
// unlisten {event} for the calling page, emit {event, payload} to every
// window, emit_to {target, event, payload} to one label. A page emits only
// the events its window may send: the others are the shell's own (engine
// lines, HTTP streams) or another window's, which listeners trust.
#pragma once

#include <functional>
#include <string>

#include "framework/command_dispatcher.h"

namespace lq {

// Whether the window with this label may emit the named event.
using EmitRight = std::function<bool(const std::string& label, const std::string& event)>;

// "Event {name} not allowed by ACL"
std::string event_not_allowed(const std::string& name);

void register_event_commands(CommandTable& table, EmitRight may_emit);

}  // namespace lq
