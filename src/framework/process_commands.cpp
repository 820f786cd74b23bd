#include "framework/process_commands.h"

#include "platform/process_control.h"

namespace lq {

void register_process_commands(CommandTable& table) {
  table.add(
      "plugin:process|exit", Runs::main_thread, [](std::uint32_t code) { exit_program(static_cast<int>(code)); },
      U32{"code"});
  table.add("plugin:process|restart", Runs::main_thread, relaunch_program);
}

}  // namespace lq
