#include "framework/event_commands.h"

#include "framework/event_hub.h"

namespace lq {

std::string event_not_allowed(const std::string& name) { return "Event " + name + " not allowed by ACL"; }

void register_event_commands(CommandTable& table, EmitRight may_emit) {
  table.add(
      "plugin:event|listen", Runs::main_thread,
      [](const CallContext& caller, const std::string& event) { return listen_to_event(caller.window, event, true); },
      Caller{}, Text{"event"});
  table.add(
      "plugin:event|unlisten", Runs::main_thread,
      [](const CallContext& caller, const std::string& event) { return listen_to_event(caller.window, event, false); },
      Caller{}, Text{"event"});
  table.add(
      "plugin:event|emit", Runs::main_thread,
      [may_emit](const CallContext& caller, const std::string& event, const json& payload) -> Status {
        if (!may_emit(caller.window, event)) return Err(event_not_allowed(event));
        return emit_page_event(event, payload);
      },
      Caller{}, Text{"event"}, AnyJson{"payload"});
  table.add(
      "plugin:event|emit_to", Runs::main_thread,
      [may_emit](const CallContext& caller, const std::string& target, const std::string& event,
                 const json& payload) -> Status {
        if (!may_emit(caller.window, event)) return Err(event_not_allowed(event));
        return emit_page_event_to(target, event, payload);
      },
      Caller{}, Text{"target"}, Text{"event"}, AnyJson{"payload"});
}

}  // namespace lq
