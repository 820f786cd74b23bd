#include "shell/updater_config.h"

#include <cstdlib>
#include <optional>

#include "self_update/app_exe_path.h"
#include "self_update/update_address.h"
#include "shell/app_context.h"

namespace lq {

namespace {

constexpr const char* kEndpointVariable = "LUMARO_UPDATE_ENDPOINT";
constexpr const char* kPubkeyVariable = "LUMARO_UPDATE_PUBKEY";

std::optional<std::string> variable(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// A stand-in update host must be on this machine: with it the trusted key
// may be swapped too, which a real installation must never allow.
std::optional<std::string> endpoint_override() {
  auto endpoint = variable(kEndpointVariable);
  if (endpoint && is_loopback_address(*endpoint)) return endpoint;
  return std::nullopt;
}

}  // namespace

UpdaterConfig updater_config() {
  const ApplicationDefinition& d = app_context().definition;
  const json& updater = d.facility_settings.at("updater");
  UpdaterConfig config;
  config.endpoint = updater.at("endpoints").at(0).get<std::string>();
  config.public_key = updater.at("pubkey").get<std::string>();
  if (auto endpoint = endpoint_override()) {
    config.endpoint = *endpoint;
    config.public_key = variable(kPubkeyVariable).value_or(config.public_key);
    config.allow_loopback_http = true;
  }
  config.current_version = d.package.version.text();
  config.target = app_exe_path().value_or("");
  return config;
}

std::string describe_update_overrides() {
  auto endpoint = variable(kEndpointVariable);
  if (!endpoint) return "";
  if (!endpoint_override()) return std::string("ignored ") + kEndpointVariable + ": not a loopback address\n";
  std::string out = std::string("update host override: ") + *endpoint + "\n";
  if (auto key = variable(kPubkeyVariable)) out += std::string("update key override: ") + *key + "\n";
  return out;
}

}  // namespace lq
