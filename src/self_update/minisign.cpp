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

// Feeds the file to `take` in blocks, so no copy of it is ever held whole.
template <class Take>
Status stream_file(const std::string& path, Take&& take) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err("could not read the package to verify it");
  std::array<char, 64 * 1024> buf;
  while (in.read(buf.data(), buf.size()) || in.gcount() > 0) {
    take(reinterpret_cast<const unsigned char*>(buf.data()), static_cast<unsigned long long>(in.gcount()));
  }
  if (in.bad()) return Err("could not read the package to verify it");
  return ok_status();
}

// The BLAKE2b-512 digest that a prehashed signature covers.
Result<Bytes> file_digest(const std::string& path) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  auto read = stream_file(path, [&](const unsigned char* data, unsigned long long size) {
    crypto_generichash_update(&state, data, size);
  });
  if (!read) return Err(read.error());
  Bytes digest(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

// S is the canonical encoding of a scalar when reducing it changes nothing.
bool is_canonical_scalar(const unsigned char* s) {
  std::array<unsigned char, crypto_core_ed25519_NONREDUCEDSCALARBYTES> wide{};
  std::memcpy(wide.data(), s, crypto_core_ed25519_SCALARBYTES);
  std::array<unsigned char, crypto_core_ed25519_SCALARBYTES> reduced;
  crypto_core_ed25519_scalar_reduce(reduced.data(), wide.data());
  return std::memcmp(reduced.data(), s, reduced.size()) == 0;
}

// Ed25519 over the whole file (the legacy form): [S]B = R + [k]A with
// k = SHA-512(R || A || file), the file streamed through the hash instead of
// read into memory as crypto_sign_verify_detached would need. R and A must be
// points of the prime-order group and S canonical, as libsodium demands too.
Result<bool> verify_legacy(const Signature& sig, const PublicKey& key, const std::string& path) {
  const unsigned char* r = sig.sig.data();
  const unsigned char* s = sig.sig.data() + crypto_core_ed25519_BYTES;
  if (!is_canonical_scalar(s) || crypto_core_ed25519_is_valid_point(r) != 1 ||
      crypto_core_ed25519_is_valid_point(key.key.data()) != 1) {
    return false;
  }
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, r, crypto_core_ed25519_BYTES);
  crypto_hash_sha512_update(&state, key.key.data(), key.key.size());
  auto read = stream_file(path, [&](const unsigned char* data, unsigned long long size) {
    crypto_hash_sha512_update(&state, data, size);
  });
  if (!read) return Err(read.error());
  std::array<unsigned char, crypto_hash_sha512_BYTES> hash;
  crypto_hash_sha512_final(&state, hash.data());
  std::array<unsigned char, crypto_core_ed25519_SCALARBYTES> k;
  crypto_core_ed25519_scalar_reduce(k.data(), hash.data());

  std::array<unsigned char, crypto_core_ed25519_BYTES> sb, ka, r_plus_ka;
  if (crypto_scalarmult_ed25519_base_noclamp(sb.data(), s) != 0 ||
      crypto_scalarmult_ed25519_noclamp(ka.data(), k.data(), key.key.data()) != 0 ||
      crypto_core_ed25519_add(r_plus_ka.data(), r, ka.data()) != 0) {
    return false;
  }
  return sodium_memcmp(sb.data(), r_plus_ka.data(), sb.size()) == 0;
}

Result<bool> verify_package(const Signature& sig, const PublicKey& key, const std::string& path) {
  if (!sig.prehashed) return verify_legacy(sig, key, path);
  auto digest = file_digest(path);
  if (!digest) return Err(digest.error());
  return crypto_sign_verify_detached(sig.sig.data(), digest->data(), digest->size(), key.key.data()) == 0;
}

}  // namespace

Result<std::string> verify_minisign_file(const std::string& public_key, const std::string& signature,
                                         const std::string& path) {
  if (sodium_init() < 0) return Err("the signature library could not start");
  auto key = parse_public_key(public_key);
  if (!key) return Err(key.error());
  auto sig = parse_signature(signature);
  if (!sig) return Err(sig.error());
  if (key->id != sig->key_id) return Err("the signature was made with another key");

  auto verified = verify_package(*sig, *key, path);
  if (!verified) return Err(verified.error());
  if (!*verified) return Err("the signature verification failed");
  Bytes global(sig->sig.begin(), sig->sig.end());
  global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_sig.data(), global.data(), global.size(), key->key.data()) != 0) {
    return Err("the trusted comment's signature verification failed");
  }
  return sig->trusted_comment;
}

}  // namespace lq
