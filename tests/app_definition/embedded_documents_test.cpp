#include "app_definition/embedded_documents.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>

#include <fstream>
#include <sstream>

namespace lq {
namespace {

std::string compress(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const uint8_t*>(plain.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A small table laid out the way the build lays it out: sorted keys over one blob.
struct FakeTable {
  std::vector<std::string> keys;
  std::string blob;
  std::vector<DocumentEntry> entries;
  DocumentTable table{};

  explicit FakeTable(std::vector<std::pair<std::string, std::string>> files) {
    std::sort(files.begin(), files.end());
    for (auto& [key, plain] : files) keys.push_back(key);
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string packed = compress(files[i].second);
      entries.push_back({keys[i].c_str(), blob.size(), packed.size()});
      blob += packed;
    }
    table = {entries.data(), entries.size(), reinterpret_cast<const unsigned char*>(blob.data()), nullptr};
  }
};

const FakeTable& site() {
  static FakeTable t({{"/index.html", "<!doctype html>main"},
                      {"/quarn.html", "<p>quarn</p>"},
                      {"/a b.txt", "blank"},
                      {"/docs/index.html", "<p>docs</p>"},
                      {"/assets/app-1.js", "console.log(1)"},
                      {"/noext", "{\"build\":1}"}});
  return t;
}

struct LookupCase {
  const char* path;
  const char* key;
  const char* type;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.path); }

class DocumentLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(DocumentLookup, ResolvesServesAndTypes) {
  const auto& c = GetParam();
  auto served = serve_document(site().table, c.path);
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->key, c.key);
  EXPECT_EQ(served->document.content_type, c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DocumentLookup,
    ::testing::Values(LookupCase{"/", "/index.html", "text/html"}, LookupCase{"", "/index.html", "text/html"},
                      LookupCase{"/quarn", "/quarn.html", "text/html"},
                      LookupCase{"/quarn/", "/quarn.html", "text/html"},
                      LookupCase{"/docs", "/docs/index.html", "text/html"},
                      LookupCase{"/no/such", "/index.html", "text/html"},
                      LookupCase{"/a%20b.txt", "/a b.txt", "text/plain"},
                      LookupCase{"/assets/app-1.js", "/assets/app-1.js", "text/javascript"},
                      LookupCase{"/noext", "/noext", "application/json"}));

TEST(DocumentLookup, ServesTheExactBytes) {
  auto served = serve_document(site().table, "/");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->document.bytes, "<!doctype html>main");
}

TEST(DocumentLookup, MissingEntryDocumentFails) {
  FakeTable empty(std::vector<std::pair<std::string, std::string>>{{"/other.html", "x"}});
  auto served = serve_document(empty.table, "/no/such");
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "asset not found: /no/such");
}

TEST(EmbeddedDocuments, MatchTheBuildOutputByteForByte) {
  const DocumentTable& table = embedded_documents();
  ASSERT_GT(table.count, 0u);
  std::ifstream in(std::string(LQ_TEST_DIST_DIR) + "/index.html", std::ios::binary);
  std::ostringstream plain;
  plain << in.rdbuf();
  auto served = serve_document(table, "/index.html");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->document.bytes, plain.str());
}

// "'sha256-<Base64>'" of the content with line endings normalised to LF.
std::string csp_hash(std::string content) {
  std::string normal;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    normal += content[i] == '\r' ? '\n' : content[i];
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(normal.data()), normal.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

TEST(EmbeddedDocuments, CarryTheHashOfEveryScriptOfTheBuildOutput) {
  ASSERT_GE(sodium_init(), 0);
  std::vector<std::pair<std::string, std::string>> scripts;  // key, hash
  for (const auto& entry : std::filesystem::recursive_directory_iterator(LQ_TEST_DIST_DIR)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".js" && ext != ".mjs")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    scripts.emplace_back("/" + std::filesystem::relative(entry.path(), LQ_TEST_DIST_DIR).generic_string(),
                         csp_hash(content.str()));
  }
  ASSERT_FALSE(scripts.empty());
  std::sort(scripts.begin(), scripts.end());  // the table's order
  std::vector<std::string> want;
  for (const auto& [key, hash] : scripts) want.push_back(hash);
  EXPECT_EQ(embedded_documents().hashes(), want);
}

TEST(CspHash, NormalisesLineEndings) {
  ASSERT_GE(sodium_init(), 0);
  EXPECT_EQ(csp_hash("a\r\nb\rc"), csp_hash("a\nb\nc"));
  EXPECT_EQ(csp_hash("").size(), 53u);
}

}  // namespace
}  // namespace lq
