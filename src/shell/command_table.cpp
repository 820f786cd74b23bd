#include "shell/command_table.h"

#include "data_folder/data_folder.h"
#include "data_folder/secret_commands.h"
#include "engine_host/engine_commands.h"
#include "framework/fs_facility.h"
#include "framework/app_commands.h"
#include "framework/clipboard_commands.h"
#include "framework/dialog_commands.h"
#include "framework/drag_commands.h"
#include "framework/event_commands.h"
#include "framework/http_commands.h"
#include "framework/opener_commands.h"
#include "framework/path_commands.h"
#include "framework/process_commands.h"
#include "framework/window_commands.h"
#include "screen_capture/screen_capture_commands.h"
#include "self_update/self_update_commands.h"
#include "shell/app_context.h"
#include "shell/process_records.h"
#include "shell/service_config.h"
#include "shell/updater_config.h"
#include "workspace/chat_folder.h"
#include "workspace/workspace_commands.h"

namespace lq {

namespace {

CommandTable build_command_table() {
  CommandTable table;
  table.add("data_dir", Runs::main_thread, [] { return resolve_data_dir(); });
  table.add("service_config", Runs::main_thread, [] { return service_config_json(app_context().services); });
  const ApplicationDefinition& definition = app_context().definition;
  const fs::DataFolder data{resolve_data_dir, definition.data_subfolders};
  register_fs_commands(table, data);
  register_secret_commands(table);
  register_app_commands(table, {definition.package.product_name, definition.package.version.text(), definition.identifier,
                                definition.capabilities.provider_hosts});
  register_event_commands(table, [](const std::string& label, const std::string& event) {
    return app_context().definition.capabilities.may_emit(label, event);
  });
  register_window_commands(table, definition.window("main")->url);
  register_http_commands(table, HttpScope{definition.capabilities.http_origins});
  register_dialog_commands(table);
  register_clipboard_commands(table);
  register_opener_commands(table, data);
  register_drag_commands(table);
  register_process_commands(table);
  register_path_commands(table);
  register_workspace_commands(table);
  register_chat_folder_commands(table, resolve_data_dir);
  register_self_update_commands(table, startup_exe_time, updater_config);
  register_engine_commands(table);
  register_screen_capture_commands(table, with_hotkey_status);
  return table;
}

}  // namespace

const CommandTable& command_table() {
  static const CommandTable table = build_command_table();
  return table;
}

// The origin and nonce were checked by the bridge. Platform commands are
// matched against the window's capability before anything else, so a window
// learns nothing of a facility it may not use; the program's own commands are
// looked up first, then the window's rights to them.
void dispatch_command(BridgeCall call, BridgeAnswer answer) {
  CommandCall command{std::move(call.name), std::move(call.args), call.bytes_payload, {std::move(call.window)}};
  const CommandTable& table = command_table();
  if (!is_platform_command(command.name) && !table.has(command.name)) {
    return answer(Err(command_not_found(command.name)));
  }
  if (!app_context().definition.capabilities.allows(command.context.window, command.name)) {
    return answer(Err(command_not_allowed(command.name)));
  }
  if (!table.dispatch(command, answer)) answer(Err(command_not_found(command.name)));
}

}  // namespace lq
