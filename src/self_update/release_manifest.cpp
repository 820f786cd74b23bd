#include "self_update/release_manifest.h"

#include <array>
#include <optional>
#include <regex>
#include <vector>

#include "framework/json.h"

namespace lq {

namespace {

struct Version {
  std::array<unsigned long, 3> numbers;
  std::string pre;  // empty for a release
};

std::optional<Version> parse_version(const std::string& text) {
  static const std::regex kForm(R"(v?(0|[1-9]\d{0,8})\.(0|[1-9]\d{0,8})\.(0|[1-9]\d{0,8})(?:-([0-9A-Za-z.-]+))?(?:\+[0-9A-Za-z.-]+)?)");
  std::smatch m;
  if (!std::regex_match(text, m, kForm)) return std::nullopt;
  return Version{{std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3])}, m[4]};
}

// Pre-release identifiers compare field by field: numbers numerically and
// below words, a shorter list first when all shared fields are equal.
int compare_pre(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  auto fields = [](const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t dot; (dot = s.find('.', start)) != std::string::npos; start = dot + 1) out.push_back(s.substr(start, dot - start));
    out.push_back(s.substr(start));
    return out;
  };
  auto numeric = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
  const auto fa = fields(a), fb = fields(b);
  for (std::size_t i = 0; i < fa.size() && i < fb.size(); ++i) {
    const bool na = numeric(fa[i]), nb = numeric(fb[i]);
    if (na && nb) {
      if (fa[i].size() != fb[i].size()) return fa[i].size() < fb[i].size() ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;
    }
    if (int c = fa[i].compare(fb[i]); c != 0) return c < 0 ? -1 : 1;
  }
  return fa.size() == fb.size() ? 0 : (fa.size() < fb.size() ? -1 : 1);
}

Result<std::string> text_field(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return Err(std::string("the `") + key + "` field was not set on the updater response");
  }
  return it->get<std::string>();
}

}  // namespace

Result<AvailableUpdate> parse_release_manifest(const std::string& body) {
  const json manifest = json::parse(body, nullptr, false);
  if (!manifest.is_object()) return Err("the release JSON is not a JSON object");
  AvailableUpdate update;
  auto version = manifest.contains("version") ? text_field(manifest, "version") : text_field(manifest, "name");
  if (!version) return Err("the `version` field was not set on the updater response");
  update.version = *version;

  const json* source = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    auto entry = platforms->is_object() ? platforms->find(kUpdateTarget) : platforms->end();
    if (!platforms->is_object() || entry == platforms->end() || !entry->is_object()) {
      return Err(std::string("the platform `") + kUpdateTarget + "` was not found on the response `platforms` object");
    }
    source = &*entry;
  }
  auto url = text_field(*source, "url");
  if (!url) return Err(url.error());
  auto signature = text_field(*source, "signature");
  if (!signature) return Err(signature.error());
  update.url = *url;
  update.signature = *signature;
  return update;
}

Result<bool> is_newer_version(const std::string& candidate, const std::string& current) {
  auto a = parse_version(candidate);
  if (!a) return Err("the release version is not a semantic version: " + candidate);
  auto b = parse_version(current);
  if (!b) return Err("the program's version is not a semantic version: " + current);
  if (a->numbers != b->numbers) return a->numbers > b->numbers;
  return compare_pre(a->pre, b->pre) > 0;
}

}  // namespace lq
