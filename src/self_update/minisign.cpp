#include "self_update/minisign.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace lq {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kKeyIdBytes = 8;

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct Signature {
  bool prehashed = false;
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_BYTES> sig;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_sig;
};

std::optional<Bytes> from_base64(const std::string& text) {
  Bytes out(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::vector<std::string> lines_of(const Bytes& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

Result<PublicKey> parse_public_key(const std::string& text) {
  auto file = from_base64(text);
  if (!file) return Err("the public key is not valid Base64");
  auto lines = lines_of(*file);
  if (lines.size() < 2) return Err("the public key is not a minisign public key");
  auto raw = from_base64(lines[1]);
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return Err("the public key is not a minisign public key");
  }
  PublicKey key;
  std::memcpy(key.id.data(), raw->data() + 2, kKeyIdBytes);
  std::memcpy(key.key.data(), raw->data() + 2 + kKeyIdBytes, key.key.size());
  return key;
}

Result<Signature> parse_signature(const std::string& text) {
  auto file = from_base64(text);
  if (!file) return Err("the signature text is not valid Base64");
  auto lines = lines_of(*file);
  static const std::string kTrusted = "trusted comment: ";
  if (lines.size() < 4 || lines[2].rfind(kTrusted, 0) != 0) return Err("the signature is not a minisign signature");
  auto raw = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES) {
    return Err("the signature is not a minisign signature");
  }
  Signature s;
  if ((*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) return Err("the signature algorithm is not supported");
  s.prehashed = (*raw)[1] == 'D';
  std::memcpy(s.key_id.data(), raw->data() + 2, kKeyIdBytes);
  std::memcpy(s.sig.data(), raw->data() + 2 + kKeyIdBytes, s.sig.size());
  s.trusted_comment = lines[2].substr(kTrusted.size());
  std::memcpy(s.global_sig.data(), global->data(), s.global_sig.size());
  return s;
}

// What the signature covers: the file itself, or its BLAKE2b-512 digest.
Result<Bytes> signed_message(const std::string& path, bool prehashed) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err("could not read the package to verify it");
  if (!prehashed) return Bytes(std::istreambuf_iterator<char>(in), {});
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::array<char, 64 * 1024> buf;
  while (in.read(buf.data(), buf.size()) || in.gcount() > 0) {
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  if (in.bad()) return Err("could not read the package to verify it");
  Bytes digest(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

}  // namespace

Status verify_minisign_file(const std::string& public_key, const std::string& signature, const std::string& path) {
  if (sodium_init() < 0) return Err("the signature library could not start");
  auto key = parse_public_key(public_key);
  if (!key) return Err(key.error());
  auto sig = parse_signature(signature);
  if (!sig) return Err(sig.error());
  if (key->id != sig->key_id) return Err("the signature was made with another key");

  auto message = signed_message(path, sig->prehashed);
  if (!message) return Err(message.error());
  if (crypto_sign_verify_detached(sig->sig.data(), message->data(), message->size(), key->key.data()) != 0) {
    return Err("the signature verification failed");
  }
  Bytes global(sig->sig.begin(), sig->sig.end());
  global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_sig.data(), global.data(), global.size(), key->key.data()) != 0) {
    return Err("the trusted comment's signature verification failed");
  }
  return ok_status();
}

}  // namespace lq
