// Where updates come from and the key that signs them: settings of the build.
#pragma once

#include <string>

namespace lq {

struct UpdateSettings {
  std::string endpoint;  // the update host's "/latest.json"
  std::string pubkey;    // Base64 of the two-line minisign public-key file
};

UpdateSettings update_settings();

}  // namespace lq
