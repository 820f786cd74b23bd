#include "data_folder/key_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "framework/base64.h"
#include "framework/fs_files.h"
#include "framework/text.h"
#include "platform/descriptor.h"

namespace lq::keys {

namespace {

const bool sodium_ready = sodium_init() >= 0;

std::string_view as_chars(const unsigned char* bytes, std::size_t len) {
  return {reinterpret_cast<const char*>(bytes), len};
}

const unsigned char* as_bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::optional<MasterKey> key_from_text(std::string_view text) {
  auto bytes = from_base64(text::trim(text));
  if (!bytes || bytes->size() != MasterKey{}.size()) return std::nullopt;
  MasterKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  sodium_memzero(bytes->data(), bytes->size());
  return key;
}

// The key file's key; none when the file does not exist or is empty. An empty
// file is what a crash between creating and writing it left; no value was ever
// sealed with it, since a key is used only once it is on disk. Any other
// damage is an error, never replaced: values sealed with it would be lost for good.
Result<std::optional<MasterKey>> read_key_file(const std::string& path) {
  auto present = fs::path_exists(path);
  if (!present) return Err(present.error());
  if (!*present) return std::optional<MasterKey>{};
  auto text = fs::read_bytes(path);
  if (!text) return Err(text.error());
  if (text::trim(*text).empty()) return std::optional<MasterKey>{};
  auto key = key_from_text(*text);
  sodium_memzero(text->data(), text->size());
  if (!key) return Err("the master key file " + path + " is damaged");
  return std::optional<MasterKey>(*key);
}

// Under an exclusive lock of the key's folder, so that two processes starting
// at once agree on one key; the file appears whole in one rename, so a crash
// leaves either no key file or a complete one.
Result<MasterKey> create_key_file(const std::string& path) {
  const std::filesystem::path p(path);
  if (auto made = fs::make_dirs(p.parent_path()); !made) return Err(made.error());
  Fd folder(::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() || ::flock(folder.get(), LOCK_EX) != 0) {
    return Err("could not create the master key file " + path + ": " + std::strerror(errno));
  }
  auto existing = read_key_file(path);  // made meanwhile by another process
  if (!existing) return Err(existing.error());
  if (*existing) return **existing;
  MasterKey key = new_master_key();
  std::string text = to_base64(as_chars(key.data(), key.size())) + "\n";
  auto written = fs::write_atomic(p, text);
  sodium_memzero(text.data(), text.size());
  if (!written) return Err("could not create the master key file " + path + ": " + written.error());
  return key;
}

}  // namespace

bool is_sealed(std::string_view value) { return value.substr(0, kSealedMarker.size()) == kSealedMarker; }

MasterKey new_master_key() {
  MasterKey key;
  crypto_secretbox_keygen(key.data());
  return key;
}

std::string seal(const MasterKey& key, std::string_view plain) {
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), box.data(), key.data());
  return std::string(kSealedMarker) + to_base64(as_chars(box.data(), box.size()));
}

std::optional<std::string> open(const MasterKey& key, std::string_view sealed) {
  if (!is_sealed(sealed)) return std::nullopt;
  auto box = from_base64(sealed.substr(kSealedMarker.size()));
  if (!box || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  std::string plain(box->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 as_bytes(*box) + crypto_secretbox_NONCEBYTES, box->size() - crypto_secretbox_NONCEBYTES,
                                 as_bytes(*box), key.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

KeyProtection::KeyProtection(KeyStoreConfig config) : config_(std::move(config)) {}

void KeyProtection::look_in_keyring() {
  if (keyring_asked_ || !config_.keyring) return;
  auto found = Keyring::lookup();
  keyring_key_ = found.key;
  // An unreachable keyring is not asked again in this run; an empty one is, once a key was stored.
  keyring_asked_ = true;
  if (!found.reachable) config_.keyring = false;
}

std::vector<MasterKey> KeyProtection::opening_keys() {
  std::vector<MasterKey> keys;
  if (!file_key_ && !config_.key_file.empty()) {
    if (auto r = read_key_file(config_.key_file); r && *r) file_key_ = **r;
  }
  if (file_key_) keys.push_back(*file_key_);
  look_in_keyring();
  if (keyring_key_) keys.push_back(*keyring_key_);
  return keys;
}

Result<MasterKey> KeyProtection::sealing_key() {
  if (!config_.key_file.empty() && !file_key_) {
    auto r = read_key_file(config_.key_file);
    if (!r) return Err("provider keys cannot be protected: " + r.error());
    if (*r) file_key_ = **r;
  }
  if (file_key_) return *file_key_;
  look_in_keyring();
  if (keyring_key_) return *keyring_key_;
  if (config_.keyring) {
    MasterKey key = new_master_key();
    if (Keyring::store(key)) return *(keyring_key_ = key);
    config_.keyring = false;
  }
  if (config_.key_file.empty()) return Err("provider keys cannot be protected: no keyring or key file is available");
  auto made = create_key_file(config_.key_file);
  if (!made) return Err("provider keys cannot be protected: " + made.error());
  return *(file_key_ = *made);
}

Result<std::string> KeyProtection::protect(std::string_view plain) {
  if (!sodium_ready) return Err("provider keys cannot be protected: libsodium did not start");
  std::lock_guard lock(mutex_);
  auto key = sealing_key();
  if (!key) return Err(key.error());
  return seal(*key, plain);
}

Result<std::string> KeyProtection::unprotect(std::string_view value) {
  if (!is_sealed(value)) return std::string(value);
  if (!sodium_ready) return Err("provider key is locked: libsodium did not start");
  std::lock_guard lock(mutex_);
  auto keys = opening_keys();
  if (keys.empty()) return Err("provider key is locked: no keyring or key file holds the key it was protected with");
  for (const auto& key : keys) {
    if (auto plain = open(key, value)) return *plain;
  }
  return Err("provider key is locked: it was protected with a key this device does not have");
}

KeyProtection& user_key_protection() {
  static KeyProtection protection(key_store_config_from_env());
  return protection;
}

}  // namespace lq::keys
