#include "framework/event_commands.h"

#include "framework/event_hub.h"

namespace lq {

void register_event_commands(CommandTable& table) {
  table.add(
      "plugin:event|listen", Runs::main_thread,
      [](const CallContext& caller, const std::string& event) { return listen_to_event(caller.window, event, true); },
      Caller{}, Text{"event"});
  table.add(
      "plugin:event|unlisten", Runs::main_thread,
      [](const CallContext& caller, const std::string& event) { return listen_to_event(caller.window, event, false); },
      Caller{}, Text{"event"});
  table.add("plugin:event|emit", Runs::main_thread, emit_page_event, Text{"event"}, AnyJson{"payload"});
  table.add("plugin:event|emit_to", Runs::main_thread, emit_page_event_to, Text{"target"}, Text{"event"},
            AnyJson{"payload"});
}

}  // namespace lq
