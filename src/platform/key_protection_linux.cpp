// The master key's places on Linux: the Secret Service keyring, else a key file.
#include <libsecret/secret.h>
#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "framework/base64.h"
#include "platform/key_protection.h"

namespace lq::keys {

namespace {

const SecretSchema* master_key_schema() {
  static const SecretSchema schema = {
      "com.tovel.lumaroquarn.MasterKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

constexpr const char* kPurpose = "provider-keys";

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string home_dir() {
  std::string home = env_text("HOME");
  if (!home.empty()) return home;
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string();
}

}  // namespace

KeyStoreConfig key_store_config_from_env() {
  if (env_text("LUMARO_KEY_STORE") == "off") return {};
  KeyStoreConfig config;
  config.keyring = !env_text("DBUS_SESSION_BUS_ADDRESS").empty();
  std::filesystem::path base = env_text("XDG_CONFIG_HOME");
  if (!base.is_absolute()) {
    std::string home = home_dir();
    base = home.empty() ? std::filesystem::path() : std::filesystem::path(home) / ".config";
  }
  if (!base.empty()) config.key_file = (base / "lumaro-quarn" / "master-key").string();
  return config;
}

Keyring::Lookup Keyring::lookup() {
  GError* error = nullptr;
  gchar* text = secret_password_lookup_sync(master_key_schema(), nullptr, &error, "purpose", kPurpose, nullptr);
  if (error) {
    g_error_free(error);
    return {};
  }
  Lookup found{true, std::nullopt};
  if (text) {
    auto bytes = from_base64(text);
    if (bytes && bytes->size() == crypto_secretbox_KEYBYTES) {
      MasterKey key;
      std::copy(bytes->begin(), bytes->end(), key.begin());
      found.key = key;
    }
    if (bytes) sodium_memzero(bytes->data(), bytes->size());
    secret_password_free(text);
  }
  return found;
}

bool Keyring::store(const MasterKey& key) {
  std::string text = to_base64(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(master_key_schema(), SECRET_COLLECTION_DEFAULT,
                                           "Lumaro Quarn provider keys", text.c_str(), nullptr, &error, "purpose",
                                           kPurpose, nullptr);
  sodium_memzero(text.data(), text.size());
  if (error) g_error_free(error);
  return ok && !error;
}

}  // namespace lq::keys
