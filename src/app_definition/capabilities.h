// Who may call what: the platform commands each window label may call, the
// program's own commands each label may call, and the HTTP scope. Built into
// the program; the only outside input is the explicit provider-host override
// for tests and local runs. The other scopes are the facilities' own: files and
// open_path admit the user's folders (framework/fs_scope.h), open_url the
// outside addresses (framework/opener.h).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

// Platform commands are written "plugin:{facility}|{command}"; a grant may name
// a whole facility as "plugin:{facility}|*".
inline constexpr std::string_view kPlatformPrefix = "plugin:";
bool is_platform_command(std::string_view name);

struct CommandGrant {
  std::string command;
  std::vector<std::string> windows;  // labels
};

// The providers' origins ("https://api.venice.ai", no path) in force for this run.
struct ProviderHosts {
  std::string venice;
  std::string openrouter;
  std::string routeway;
};
void to_json(json& j, const ProviderHosts& hosts);

inline constexpr const char* kProviderHostsVariable = "LUMARO_PROVIDER_HOSTS";

struct Capabilities {
  std::vector<CommandGrant> platform;
  // Own commands per label other than `main`, which may call all of them.
  std::vector<std::pair<std::string, std::set<std::string, std::less<>>>> own;
  // The providers' hosts in force, and the HTTP facility's scope: the real
  // hosts plus the override's origins.
  ProviderHosts provider_hosts;
  std::vector<std::string> http_origins;
  // What the override did, for the start-up line: empty when none was given.
  std::string override_notice;

  // The events each label's pages may emit ("*": any); a label not listed
  // emits none. The shell's own events are no page's to emit.
  std::vector<std::pair<std::string, std::set<std::string, std::less<>>>> events;
  std::set<std::string, std::less<>> shell_events;

  // Whether a window may call the command at all (the scope check is the facility's).
  bool allows(std::string_view window, std::string_view command) const;
  bool may_emit(std::string_view window, std::string_view event) const;
};

// "Command {name} not allowed by ACL"
std::string command_not_allowed(const std::string& name);

// The override "venice=http://127.0.0.1:1234,openrouter=…": each provider at
// most once, each value an http(s) origin on a loopback address.
Result<ProviderHosts> parse_provider_override(std::string_view text, const ProviderHosts& base);

// override_text is the variable's value, or nullopt when it is unset.
Capabilities build_capabilities(const std::optional<std::string>& override_text);

// Prints the override notice to standard error, when there is one.
void announce_provider_override(const Capabilities& capabilities);

}  // namespace lq
