// Installing a released package: download it beside the executable, verify
// its signature, and only then rename it over the executable.
#pragma once

#include <cstdint>
#include <string>

#include "framework/result.h"
#include "self_update/release_manifest.h"
#include "self_update/update_http.h"

namespace lq {

// Well above the executable's size, so only a runaway download hits it.
inline constexpr std::uint64_t kPackageSizeLimit = 1024ull * 1024 * 1024;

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
