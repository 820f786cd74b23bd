// The program's built-in definition: identity, the window created at start,
// the documents, facility settings and the default window icon. Nothing of it
// is read from outside the executable.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_definition/capabilities.h"
#include "app_definition/embedded_documents.h"
#include "framework/json.h"
#include "framework/web_window.h"

namespace lq {

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  static SemanticVersion parse(const std::string& text);  // throws on a malformed version
  std::string text() const;
};

struct PackageInfo {
  std::string product_name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string name;
};

struct ApplicationDefinition {
  std::string identifier;
  // The name of the program's own folders below the user's folders (web
  // profile, runtime socket) and of its web profile.
  std::string storage_name;
  // Folders below the data folder that the file facility admits even where
  // they link elsewhere (the chats folder may live on another drive).
  std::vector<std::string> data_subfolders;
  PackageInfo package;
  std::vector<WindowOptions> windows;  // created when the loop is ready; only `main`
  std::vector<std::string> bundle_icons;
  json facility_settings;              // "deep-link", "updater"
  std::array<std::uint8_t, 16 * 16 * 4> default_icon;  // RGBA
  const DocumentTable* documents = nullptr;
  std::vector<std::string> script_hashes;
  Capabilities capabilities;

  const WindowOptions* window(const std::string& label) const;
};

inline constexpr const char* kProductName = "Lumaro Quarn Desktop (Beta)";

// A value that cannot be built is a programming error and throws; start-up
// turns that into exit code 101. provider_override is the provider-host
// override of this run, when one was given.
ApplicationDefinition build_application_definition(const DocumentTable& documents,
                                                   std::vector<std::string> script_hashes,
                                                   const std::optional<std::string>& provider_override);

}  // namespace lq
