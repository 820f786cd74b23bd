#include "app_definition/embedded_documents.h"

#include <brotli/decode.h>

#include <algorithm>

namespace lq {

const DocumentEntry* DocumentTable::find(std::string_view key) const {
  auto end = entries + count;
  auto it = std::lower_bound(entries, end, key, [](const DocumentEntry& e, std::string_view k) { return e.key < k; });
  return it != end && it->key == key ? it : nullptr;
}

std::vector<std::string> DocumentTable::hashes() const {
  std::vector<std::string> out;
  for (auto h = script_hashes; h && *h; ++h) out.emplace_back(*h);
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

Result<std::string> decompress(const unsigned char* data, std::size_t size) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return Err("could not start the decoder");
  std::size_t available_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = 0;
    r = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr, nullptr);
    std::size_t chunk = 0;
    const uint8_t* produced = BrotliDecoderTakeOutput(state, &chunk);
    out.append(reinterpret_cast<const char*>(produced), chunk);
  }
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return Err("corrupt embedded document");
  return out;
}

}  // namespace

Result<std::string> resolve_document_key(const DocumentTable& table, std::string_view request_path) {
  std::string_view raw = request_path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  std::string rel = path.empty() ? "index.html" : (path[0] == '/' ? path.substr(1) : path);
  for (const std::string& candidate : {rel, rel + ".html", rel + "/index.html", std::string("index.html")}) {
    std::string key = "/" + candidate;
    if (table.find(key)) return key;
  }
  return Err("asset not found: " + path);
}

Result<ServedDocument> serve_document(const DocumentTable& table, std::string_view request_path) {
  auto key = resolve_document_key(table, request_path);
  if (!key) return Err(key.error());
  const DocumentEntry* entry = table.find(*key);
  auto bytes = decompress(table.blob + entry->offset, entry->size);
  if (!bytes) return Err(*key + ": " + bytes.error());
  std::string type = content_type_for(*key, *bytes);
  return ServedDocument{*key, Document{std::move(bytes).value(), std::move(type)}};
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".pdf", "application/pdf"},
      {".map", "application/json"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(key, ext)) return type;
  }
  // Sniff where the name does not tell.
  if (bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n") return "image/png";
  if (bytes.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  if (bytes.substr(0, 5) == "%PDF-") return "application/pdf";
  auto first = bytes.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && (bytes[first] == '{' || bytes[first] == '[')) return "application/json";
  if (first != std::string_view::npos && bytes[first] == '<') return "text/html";
  return "application/octet-stream";
}

}  // namespace lq
