#include "shell/service_config.h"

#include <cstdlib>

#include "app_definition/capabilities.h"

namespace lq {

namespace {
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}
}  // namespace

ServiceConfig read_service_config() {
  ServiceConfig c;
  auto url = env("LUMARO_ACCOUNT_SERVICE_URL");
  auto key = env("LUMARO_ACCOUNT_SERVICE_KEY");
  if (url && key) c.account_service = AccountServiceOverride{*url, *key};
  if (const char* hosts = std::getenv(kProviderHostsVariable)) c.provider_hosts = hosts;
  return c;
}

std::string describe_overrides(const ServiceConfig& c) {
  std::string out;
  if (c.account_service) out += "account service override: " + c.account_service->url + "\n";
  return out;
}

json service_config_json(const ServiceConfig& c) {
  json account = nullptr;
  if (c.account_service) account = json{{"url", c.account_service->url}, {"anonKey", c.account_service->anon_key}};
  return json{{"accountService", account}};
}

}  // namespace lq
