#include "framework/drag_commands.h"

#include "framework/event_loop_call.h"
#include "framework/file_drag.h"
#include "framework/web_window.h"

namespace lq {

void register_drag_commands(CommandTable& table) {
  table.add(
      "plugin:drag|start_drag", Runs::worker,
      [](const CallContext& caller, const std::vector<std::string>& items, const std::string& icon) {
        return await_on_event_loop([window = caller.window, items, icon]() -> Result<json> {
          auto done = drag_files_out(WindowRegistry::instance().find(window), items, icon);
          if (!done) return Err(done.error());
          return json(*done);
        });
      },
      Caller{}, TextList{"items"}, Text{"icon"});
}

}  // namespace lq
