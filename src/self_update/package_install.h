// Installing a released package: download it beside the executable, verify
// its signature, and only then rename it over the executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.h"
#include "self_update/release_manifest.h"
#include "self_update/update_http.h"

namespace lq {

// Well above the executable's size, so only a runaway download hits it.
inline constexpr std::uint64_t kPackageSizeLimit = 1024ull * 1024 * 1024;

// The download and the unpacked executable are written beside the target as
// ".lumaro-quarn-update-<pid>-XXXXXX" until they are renamed over it.
inline constexpr const char* kUpdateTempPrefix = ".lumaro-quarn-update-";

struct UpdateTempName {
  std::optional<long> owner;  // none in the names of earlier versions, which carried no process id
};
// What an update file's name says; none for a name that is no update file.
std::optional<UpdateTempName> parse_update_temp_name(std::string_view name);

struct InstallConfig {
  std::string public_key;  // Base64 of the minisign public-key file
  std::string target;      // the executable that is replaced
  HttpLimits limits;       // for the download
};

// The package is the signed executable or a .tar.gz holding `lumaro-quarn`.
// Nothing is replaced unless the signature verifies; on any failure the
// target is left as it was and the temporary file is removed.
Status install_update(const AvailableUpdate& update, const InstallConfig& config);

}  // namespace lq
