// Addresses of outside services that tests and local runs override. Normal runs
// use the interface's built-in addresses; an override is explicit (environment),
// printed at start-up, and never read from synced settings or the data folder.
#pragma once

#include <optional>
#include <string>

#include "framework/json.h"

namespace lq {

struct AccountServiceOverride {
  std::string url;
  std::string anon_key;
};

struct ServiceConfig {
  std::optional<AccountServiceOverride> account_service;
};

ServiceConfig read_service_config();
// One line per override, for standard error at start-up.
std::string describe_overrides(const ServiceConfig& config);
// {"accountService": {"url", "anonKey"} | null}
json service_config_json(const ServiceConfig& config);

}  // namespace lq
