// Addresses of outside services that tests and local runs override. Normal runs
// use the built-in addresses; an override is explicit (environment), read once
// at start-up, printed, and never read from synced settings or the data folder.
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
  std::optional<AccountServiceOverride> account_service;  // LUMARO_ACCOUNT_SERVICE_URL and _KEY
  std::optional<std::string> provider_hosts;              // LUMARO_PROVIDER_HOSTS, as given
};

ServiceConfig read_service_config();
// One line per account-service override, for standard error at start-up (the
// provider hosts are announced by the capabilities that parse them).
std::string describe_overrides(const ServiceConfig& config);
// {"accountService": {"url", "anonKey"} | null}
json service_config_json(const ServiceConfig& config);

}  // namespace lq
