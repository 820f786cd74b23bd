// Protection at rest of the provider keys the interface stores: each value is
// sealed with a random master key of this user's (libsodium secretbox) and
// carries a marker, so that plain values written by older versions still read.
//
// The master key lives in the desktop keyring; where no keyring runs (the
// normal case on a server or under Xvfb) it lives in a 0600 key file in the
// user's config folder, never in the data folder. Once a key file exists it
// stays the sealing key, so values never switch keys between runs.
//
// LUMARO_KEY_STORE=off disables both the keyring and the key file: nothing can
// be sealed and every sealed value reads as locked (used by tests of locked keys).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "platform/keyring.h"

namespace lq::keys {

// A sealed value: this marker followed by Base64 of the nonce and the sealed bytes.
inline constexpr std::string_view kSealedMarker = "lq-sealed:v1:";

bool is_sealed(std::string_view value);

MasterKey new_master_key();
std::string seal(const MasterKey& key, std::string_view plain);
// None when the value was sealed with another key, altered, or is not a sealed value.
std::optional<std::string> open(const MasterKey& key, std::string_view sealed);

class KeyProtection {
 public:
  explicit KeyProtection(KeyStoreConfig config);

  // The sealed form of a value; fails when no master key can be had.
  Result<std::string> protect(std::string_view plain);
  // Plain values come back unchanged; a sealed value that no available key opens
  // fails, and the caller keeps it as it is (the key is locked on this device).
  Result<std::string> unprotect(std::string_view value);

 private:
  std::vector<MasterKey> opening_keys();  // caller holds mutex_
  Result<MasterKey> sealing_key();        // caller holds mutex_
  void look_in_keyring();                 // caller holds mutex_

  KeyStoreConfig config_;
  std::mutex mutex_;
  std::optional<MasterKey> file_key_;
  std::optional<MasterKey> keyring_key_;
  bool keyring_asked_ = false;
};

// The process-wide protection with the user's configuration.
KeyProtection& user_key_protection();

}  // namespace lq::keys
