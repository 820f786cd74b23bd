#include "app_definition/application_definition.h"

#include <QUrl>
#include <regex>
#include <stdexcept>

#include "app_definition/default_icon.h"
#include "app_definition/update_settings.h"

namespace lq {

SemanticVersion SemanticVersion::parse(const std::string& text) {
  static const std::regex kForm(R"((0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))");
  std::smatch m;
  if (!std::regex_match(text, m, kForm)) throw std::invalid_argument("not a semantic version: " + text);
  return {static_cast<unsigned>(std::stoul(m[1])), static_cast<unsigned>(std::stoul(m[2])),
          static_cast<unsigned>(std::stoul(m[3]))};
}

std::string SemanticVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

const WindowOptions* ApplicationDefinition::window(const std::string& label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

namespace {

WindowOptions main_window() {
  WindowOptions w;
  w.label = "main";
  w.url = "/index.html";
  w.title = kProductName;
  w.width = 1100;
  w.height = 760;
  w.min_width = 720;
  w.min_height = 520;
  w.maximized = true;
  return w;
}

json facility_settings() {
  const UpdateSettings update = update_settings();
  const QUrl endpoint(QString::fromStdString(update.endpoint));
  if (!endpoint.isValid() || endpoint.scheme().isEmpty()) {
    throw std::invalid_argument("update endpoint does not parse: " + update.endpoint);
  }
  return json{
      {"deep-link", {{"desktop", {{"schemes", {"lumaroquarn"}}}}}},
      {"updater", {{"endpoints", {update.endpoint}}, {"pubkey", update.pubkey}, {"windows", {{"installMode", "passive"}}}}},
  };
}

}  // namespace

ApplicationDefinition build_application_definition(const DocumentTable& documents,
                                                   std::vector<std::string> script_hashes,
                                                   const std::optional<std::string>& provider_override) {
  ApplicationDefinition d;
  d.identifier = "com.tovel.lumaroquarn.beta";
  d.storage_name = "lumaro-quarn";
  d.data_subfolders = {"chats"};
  d.windows = {main_window()};
  d.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon-beta.ico"};
  d.facility_settings = facility_settings();
  d.documents = &documents;
  d.script_hashes = std::move(script_hashes);
  d.default_icon = default_window_icon();
  d.capabilities = build_capabilities(provider_override);
  d.package = {kProductName, SemanticVersion::parse("0.1.918"), "tovel",
               "Lumaro Quarn \xE2\x80\x94 a minimal uncensored chat wrapper", "lumaro-quarn"};
  return d;
}

}  // namespace lq
