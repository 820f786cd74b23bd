// Where the master key that seals provider keys is kept: the desktop keyring,
// else a key file in the user's config folder.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace lq::keys {

using MasterKey = std::array<unsigned char, 32>;

struct KeyStoreConfig {
  bool keyring = false;  // ask the desktop keyring through libsecret
  std::string key_file;  // the fallback key file; empty when there is none
};

// The user's configuration: the keyring when a session bus is there (asking
// without one would try to start a bus of its own), and
// $XDG_CONFIG_HOME (else ~/.config)/lumaro-quarn/master-key; LUMARO_KEY_STORE=off
// turns both off.
KeyStoreConfig key_store_config_from_env();

// The desktop keyring's copy of the master key (Linux: libsecret).
struct Keyring {
  // Whether the keyring answered; `key` is empty when it holds no key yet.
  struct Lookup {
    bool reachable = false;
    std::optional<MasterKey> key;
  };
  static Lookup lookup();
  static bool store(const MasterKey& key);
};

}  // namespace lq::keys
