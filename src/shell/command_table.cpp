#include "shell/command_table.h"

#include "data_folder/data_folder.h"
#include "shell/service_config.h"

namespace lq {

namespace {

CommandTable build_command_table() {
  CommandTable table;
  table.add("data_dir", Runs::main_thread, [] { return resolve_data_dir(); });
  table.add("service_config", Runs::main_thread, [] { return service_config_json(read_service_config()); });
  return table;
}

}  // namespace

const CommandTable& command_table() {
  static const CommandTable table = build_command_table();
  return table;
}

void dispatch_command(BridgeCall call, BridgeAnswer answer) {
  CommandCall command{std::move(call.name), std::move(call.args), call.bytes_payload, {std::move(call.window)}};
  if (!command_table().dispatch(command, answer)) answer(Err(command_not_found(command.name)));
}

}  // namespace lq
