#include "self_update/minisign.h"

#include <gtest/gtest.h>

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
      {"another key", other.sign(package), package, "the signature was made with another key"},
      {"an edited trusted comment", with_comment(prehashed, "timestamp:0\tfile:evil"), package,
       "the trusted comment's signature verification failed"},
      {"not Base64", "%%%not base64%%%", package, "the signature text is not valid Base64"},
      {"not a signature file", base64("untrusted comment: x\nAAAA\n"), package, "the signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto verified = verify_minisign_file(key.public_key, c.signature, c.file);
    if (c.error.empty()) {
      EXPECT_TRUE(verified) << c.what << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified) << c.what;
      EXPECT_EQ(verified.error(), c.error) << c.what;
    }
  }
  EXPECT_EQ(verify_minisign_file("AAAA", prehashed, package).error(), "the public key is not a minisign public key");
}

}  // namespace
}  // namespace lq
