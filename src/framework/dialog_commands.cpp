#include "framework/dialog_commands.h"

#include "framework/dialogs.h"
#include "framework/event_loop_call.h"
#include "framework/web_window.h"

namespace lq {

namespace {

Result<json> modal(const CallContext& caller, std::function<json(QWidget*)> dialog) {
  return await_on_event_loop([window = caller.window, dialog = std::move(dialog)]() -> Result<json> {
    return dialog(WindowRegistry::instance().find(window));
  });
}

}  // namespace

void register_dialog_commands(CommandTable& table) {
  table.add(
      "plugin:dialog|message", Runs::worker,
      [](const CallContext& caller, const std::string& message, const MessageOptions& options) {
        return modal(caller, [message, options](QWidget* parent) { return json(show_message(parent, message, options)); });
      },
      Caller{}, Text{"message"}, Record<MessageOptions>{"options"});
  table.add(
      "plugin:dialog|open", Runs::worker,
      [](const CallContext& caller, const FileDialogOptions& options) {
        return modal(caller, [options](QWidget* parent) { return pick_to_open(parent, options); });
      },
      Caller{}, Record<FileDialogOptions>{"options"});
  table.add(
      "plugin:dialog|save", Runs::worker,
      [](const CallContext& caller, const FileDialogOptions& options) {
        return modal(caller, [options](QWidget* parent) { return pick_to_save(parent, options); });
      },
      Caller{}, Record<FileDialogOptions>{"options"});
}

}  // namespace lq
