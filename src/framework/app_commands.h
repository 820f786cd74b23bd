// What pages may learn about the program: its name, version and identifier,
// and the provider hosts in force for this run (so the interface follows an
// override the shell was started with).
#pragma once

#include <string>

#include "framework/command_dispatcher.h"
#include "framework/json.h"

namespace lq {

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  json provider_hosts;  // {venice, openrouter, routeway}: origins
};

// plugin:app|name, version, identifier, provider_hosts.
void register_app_commands(CommandTable& table, const AppInfo& info);

}  // namespace lq
