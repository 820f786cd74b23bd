#include "framework/app_commands.h"

namespace lq {

void register_app_commands(CommandTable& table, const AppInfo& info) {
  table.add("plugin:app|name", Runs::main_thread, [name = info.name] { return name; });
  table.add("plugin:app|version", Runs::main_thread, [version = info.version] { return version; });
  table.add("plugin:app|identifier", Runs::main_thread, [identifier = info.identifier] { return identifier; });
  table.add("plugin:app|provider_hosts", Runs::main_thread, [hosts = info.provider_hosts] { return hosts; });
}

}  // namespace lq
