#include "app_definition/capabilities.h"

#include <QHostAddress>
#include <QUrl>
#include <algorithm>
#include <iostream>

namespace lq {

namespace {

const std::vector<std::string> kAll = {"main", "sidekick", "sidekick-preview"};
const std::vector<std::string> kMain = {"main"};
const std::vector<std::string> kMainAndSidekick = {"main", "sidekick"};
const std::vector<std::string> kSidekick = {"sidekick"};
const std::vector<std::string> kSidekickWindows = {"sidekick", "sidekick-preview"};

std::vector<CommandGrant> platform_grants() {
  std::vector<CommandGrant> g = {
      {"plugin:app|*", kAll},
      {"plugin:event|*", kAll},
      {"plugin:path|*", kAll},
      {"plugin:dialog|*", kMain},
      {"plugin:fs|*", kMain},
      {"plugin:http|*", kMain},
      {"plugin:process|*", kMain},
      {"plugin:updater|*", kMain},
      {"plugin:opener|open_path", kMain},
      {"plugin:opener|reveal_item_in_dir", kMain},
      {"plugin:opener|open_url", kMainAndSidekick},
      {"plugin:webview|create_webview_window", kMainAndSidekick},
      // The main window's copy buttons write text; images come from the shelf.
      {"plugin:clipboard-manager|write_text", kMainAndSidekick},
      {"plugin:clipboard-manager|write_image", kSidekick},
      {"plugin:drag|start_drag", kSidekickWindows},
  };
  // Window queries, focus and close are everybody's; changing another
  // window's state is split by role.
  for (const char* c : {"get_all_windows", "outer_position", "outer_size", "inner_position", "inner_size",
                        "scale_factor", "is_visible", "is_minimized", "is_maximized", "is_focused",
                        "current_monitor", "primary_monitor", "available_monitors", "set_focus", "close"}) {
    g.push_back({std::string("plugin:window|") + c, kAll});
  }
  for (const char* c : {"show", "maximize", "unminimize", "minimize"}) g.push_back({std::string("plugin:window|") + c, kMain});
  for (const char* c : {"set_position", "set_size"}) g.push_back({std::string("plugin:window|") + c, kMainAndSidekick});
  g.push_back({"plugin:window|hide", kSidekick});
  g.push_back({"plugin:window|start_dragging", kSidekickWindows});
  return g;
}

bool grant_matches(std::string_view grant, std::string_view command) {
  if (grant == command) return true;
  if (grant.size() < 2 || grant.substr(grant.size() - 2) != "|*") return false;
  const std::string_view facility = grant.substr(0, grant.size() - 1);  // "plugin:fs|"
  return command.size() > facility.size() && command.substr(0, facility.size()) == facility;
}

const ProviderHosts kRealHosts = {"https://api.venice.ai", "https://openrouter.ai", "https://api.routeway.ai"};

bool is_loopback_host(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

Result<std::string> loopback_origin(std::string_view name, std::string_view value) {
  const std::string label = std::string(name) + "=" + std::string(value);
  const QUrl url(QString::fromUtf8(value.data(), static_cast<int>(value.size())), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
    return Err(label + ": not an http or https address");
  }
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() || (!url.path().isEmpty() && url.path() != "/")) {
    return Err(label + ": give only scheme, host and port");
  }
  if (!is_loopback_host(url.host())) return Err(label + ": only loopback addresses may stand in for a provider");
  return url.adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded).toStdString();
}

std::string hosts_text(const ProviderHosts& h) {
  return "venice=" + h.venice + " openrouter=" + h.openrouter + " routeway=" + h.routeway;
}

}  // namespace

bool is_platform_command(std::string_view name) { return name.substr(0, kPlatformPrefix.size()) == kPlatformPrefix; }

void to_json(json& j, const ProviderHosts& h) {
  j = json{{"venice", h.venice}, {"openrouter", h.openrouter}, {"routeway", h.routeway}};
}

bool Capabilities::allows(std::string_view window, std::string_view command) const {
  if (is_platform_command(command)) {
    return std::any_of(platform.begin(), platform.end(), [&](const CommandGrant& g) {
      return grant_matches(g.command, command) &&
             std::find(g.windows.begin(), g.windows.end(), window) != g.windows.end();
    });
  }
  if (window == "main") return true;
  for (const auto& [label, commands] : own) {
    if (label == window) return commands.find(command) != commands.end();
  }
  return false;
}

bool Capabilities::may_emit(std::string_view window, std::string_view event) const {
  if (shell_events.find(event) != shell_events.end()) return false;
  for (const auto& [label, names] : events) {
    if (label == window) return names.count("*") || names.find(event) != names.end();
  }
  return false;
}

std::string command_not_allowed(const std::string& name) { return "Command " + name + " not allowed by ACL"; }

Result<ProviderHosts> parse_provider_override(std::string_view text, const ProviderHosts& base) {
  ProviderHosts hosts = base;
  std::set<std::string, std::less<>> seen;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string_view entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return Err(std::string(entry) + ": expected provider=address");
    const std::string_view name = entry.substr(0, eq);
    std::string* slot = name == "venice"       ? &hosts.venice
                        : name == "openrouter" ? &hosts.openrouter
                        : name == "routeway"   ? &hosts.routeway
                                               : nullptr;
    if (!slot) return Err(std::string(name) + ": not a provider (venice, openrouter, routeway)");
    if (!seen.insert(std::string(name)).second) return Err(std::string(name) + " is given twice");
    auto origin = loopback_origin(name, entry.substr(eq + 1));
    if (!origin) return Err(origin.error());
    *slot = std::move(origin).value();
  }
  if (seen.empty()) return Err("names no provider");
  return hosts;
}

Capabilities build_capabilities(const std::optional<std::string>& override_text) {
  Capabilities c;
  c.platform = platform_grants();
  // Rights name only commands the program has; the Sidekick's windows get
  // what their screens call.
  c.own = {{"anvil", {"data_dir"}},
           {"sidekick", {"sidekick_capture_all", "sidekick_shield", "sidekick_log_line", "sidekick_ready", "list_screens"}},
           {"sidekick-preview", {"read_shot_preview", "sidekick_log_line"}}};
  // Listeners trust what the shell sends (engine lines, HTTP streams, the
  // shelf's captures); the Sidekick's windows tell the others only what their
  // screens need to.
  c.shell_events = {"engine-line",     "engine-exit",      "http-stream",
                    "sidekick://open", "sidekick://shots", "sidekick://error"};
  c.events = {{"main", {"*"}}, {"sidekick-preview", {"sidekick://preview-closed"}}};
  c.provider_hosts = kRealHosts;
  if (override_text) {
    auto hosts = parse_provider_override(*override_text, kRealHosts);
    if (hosts) {
      c.provider_hosts = *hosts;
      c.override_notice = std::string("provider hosts overridden by ") + kProviderHostsVariable + ": " +
                          hosts_text(c.provider_hosts);
    } else {
      c.override_notice = std::string(kProviderHostsVariable) + " ignored, the real provider hosts stay: " + hosts.error();
    }
  }
  c.http_origins = {kRealHosts.venice, kRealHosts.openrouter, kRealHosts.routeway};
  for (const std::string* o : {&c.provider_hosts.venice, &c.provider_hosts.openrouter, &c.provider_hosts.routeway}) {
    if (std::find(c.http_origins.begin(), c.http_origins.end(), *o) == c.http_origins.end()) c.http_origins.push_back(*o);
  }
  return c;
}

void announce_provider_override(const Capabilities& c) {
  if (!c.override_notice.empty()) std::cerr << c.override_notice << std::endl;
}

}  // namespace lq
