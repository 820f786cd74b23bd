// The interface's documents, compressed into the executable at build time and
// looked up by request path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "framework/document_scheme.h"
#include "framework/result.h"

namespace lq {

struct DocumentEntry {
  const char* key;  // "/index.html", "/assets/…"
  std::size_t offset;
  std::size_t size;  // compressed bytes
};

struct DocumentTable {
  const DocumentEntry* entries;  // sorted by key
  std::size_t count;
  const unsigned char* blob;
  const char* const* script_hashes;  // null-terminated list of "'sha256-…'"

  const DocumentEntry* find(std::string_view key) const;
  std::vector<std::string> hashes() const;
};

// The table built into this executable.
const DocumentTable& embedded_documents();

struct ServedDocument {
  std::string key;
  Document document;
};

// The key a request path resolves to: exact, then ".html", then "/index.html",
// then the main entry; fails with "asset not found: <path>".
Result<std::string> resolve_document_key(const DocumentTable& table, std::string_view request_path);

// Resolves, decompresses and types one request.
Result<ServedDocument> serve_document(const DocumentTable& table, std::string_view request_path);

std::string content_type_for(std::string_view key, std::string_view bytes);

}  // namespace lq
