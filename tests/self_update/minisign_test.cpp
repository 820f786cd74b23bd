#include "self_update/minisign.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "update_fixture.h"

namespace lq {
namespace {

namespace fs = std::filesystem;
using test::base64;
using test::read_file;
using test::write_file;

// Rewrites the trusted comment line of a Base64 signature file.
std::string with_comment(const std::string& signature_b64, const std::string& comment) {
  std::string file = QByteArray::fromBase64(QByteArray::fromStdString(signature_b64)).toStdString();
  const auto at = file.find("\ntrusted comment: ") + 1;
  const auto end = file.find('\n', at);
  file.replace(at, end - at, "trusted comment: " + comment);
  return base64(file);
}

// The same signature with S replaced by S + L (the group order): the same
// point equation holds, so only a check that S is canonical refuses it.
std::string with_s_plus_order(const std::string& signature_b64) {
  static const unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                           0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  std::string file = QByteArray::fromBase64(QByteArray::fromStdString(signature_b64)).toStdString();
  const auto at = file.find('\n') + 1;
  const auto end = file.find('\n', at);
  std::string raw = QByteArray::fromBase64(QByteArray::fromStdString(file.substr(at, end - at))).toStdString();
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(raw[2 + 8 + 32 + i]) + kOrder[i] + carry;
    raw[2 + 8 + 32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  file.replace(at, end - at, base64(raw));
  return base64(file);
}

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(Minisign, AcceptsOnlyTheSignedBytesUnderTheTrustedKey) {
  const fs::path dir = test::scratch_folder("keys");
  const auto key = test::MinisignKey::make(dir / "trusted");
  const auto other = test::MinisignKey::make(dir / "other");
  const fs::path package = dir / "package";
  const fs::path decoy = dir / "decoy";
  write_file(package, std::string("\x7f" "ELF package bytes\0\1\2", 21));
  write_file(decoy, "other bytes");
  std::string flipped_path = (dir / "flipped").string();
  std::string flipped = read_file(package);
  flipped[5] ^= 0x01;
  write_file(flipped_path, flipped);

  const std::string prehashed = key.sign(package);
  const std::string legacy = key.sign(package, true);
  struct Case {
    const char* what;
    std::string signature;
    std::string file;
    std::string error;  // empty: verifies
  };
  const std::vector<Case> cases = {
      {"prehashed", prehashed, package, ""},
      {"legacy", legacy, package, ""},
      {"one flipped byte", prehashed, flipped_path, "the signature verification failed"},
      {"a legacy signature over other bytes", key.sign(decoy, true), package, "the signature verification failed"},
      {"a legacy signature with S + L", with_s_plus_order(legacy), package, "the signature verification failed"},
      {"another key", other.sign(package), package, "the signature was made with another key"},
      {"an edited trusted comment", with_comment(prehashed, "timestamp:0\tfile:evil"), package,
       "the trusted comment's signature verification failed"},
      {"not Base64", "%%%not base64%%%", package, "the signature text is not valid Base64"},
      {"not a signature file", base64("untrusted comment: x\nAAAA\n"), package, "the signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto verified = verify_minisign_file(key.public_key, c.signature, c.file);
    if (c.error.empty()) {
      ASSERT_TRUE(verified) << c.what << ": " << verified.error();
      EXPECT_EQ(*verified, "release") << c.what << ": the verified trusted comment";
    } else {
      ASSERT_FALSE(verified) << c.what;
      EXPECT_EQ(verified.error(), c.error) << c.what;
    }
  }
  EXPECT_EQ(verify_minisign_file("AAAA", prehashed, package).error(), "the public key is not a minisign public key");
}

TEST(Minisign, ALegacySignatureOverALargeFileVerifiesInFlatMemory) {
  constexpr long kSize = 256l * 1024 * 1024;
  constexpr long kSlack = 32l * 1024 * 1024;
  const fs::path dir = test::scratch_folder("large");
  const auto key = test::MinisignKey::make(dir / "key");
  const fs::path package = dir / "package";
  write_file(package, "head");
  ASSERT_EQ(::truncate(package.c_str(), kSize), 0);
  const std::string legacy = key.sign(package, true);

  const long before = peak_rss_kib();
  auto verified = verify_minisign_file(key.public_key, legacy, package.string());
  EXPECT_TRUE(verified) << verified.error();
  EXPECT_LT((peak_rss_kib() - before) * 1024, kSlack);

  // The last byte counts too.
  std::ofstream(package, std::ios::binary | std::ios::in | std::ios::out).seekp(kSize - 1).put('\1');
  EXPECT_EQ(verify_minisign_file(key.public_key, legacy, package.string()).error(), "the signature verification failed");
  fs::remove_all(dir.parent_path());
}

}  // namespace
}  // namespace lq
