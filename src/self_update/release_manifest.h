// The release manifest (latest.json) and version order.
#pragma once

#include <string>

#include "framework/result.h"

namespace lq {

// The manifest's platform key for this build.
inline constexpr const char* kUpdateTarget = "linux-x86_64";

struct AvailableUpdate {
  std::string version;    // as the manifest gives it
  std::string url;        // where the package is downloaded
  std::string signature;  // Base64 of the package's minisign signature file
};

// Reads the manifest: `version` (or `name`), then `platforms.linux-x86_64`
// or, without `platforms`, `url` and `signature` at the top level.
Result<AvailableUpdate> parse_release_manifest(const std::string& body);

// True when `candidate` is a greater semantic version than `current`; a
// version that does not parse is an error.
Result<bool> is_newer_version(const std::string& candidate, const std::string& current);

}  // namespace lq
