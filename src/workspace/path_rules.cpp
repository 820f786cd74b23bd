#include "workspace/path_rules.h"

namespace lq {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Every part between separators, empty ones included.
std::vector<std::string_view> raw_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      parts.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

std::vector<std::string_view> path_parts(std::string_view canonical) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= canonical.size(); ++i) {
    if (i == canonical.size() || canonical[i] == '/') {
      if (i > begin) parts.push_back(canonical.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

}  // namespace

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::vector<std::string> relative_components(std::string_view relative) {
  std::vector<std::string> out;
  for (auto part : raw_parts(relative)) {
    if (part.empty() || part == ".") continue;
    out.emplace_back(part);
  }
  return out;
}

std::string normalized_relative(std::string_view relative) {
  std::string out;
  for (const auto& part : relative_components(relative)) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

bool is_plain_relative_path(std::string_view relative) {
  if (relative.empty()) return true;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (relative.size() >= 2 && letter(relative[0]) && relative[1] == ':') return false;  // drive
  if (is_separator(relative[0])) return false;  // root, or a device prefix of two separators
  auto parts = raw_parts(relative);
  if (parts.front() == ".") return false;
  for (auto part : parts) {
    if (part == "..") return false;
  }
  return true;
}

std::string join_to_root(std::string_view root, std::string_view relative) {
  std::string rel(relative);
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  if (!rel.empty() && rel[0] == '/') return rel;
  std::string out(root);
  if (rel.empty()) return out;
  if (out.empty() || out.back() != '/') out += '/';
  return out + rel;
}

std::vector<std::string> components_below(std::string_view canonical_path, std::string_view canonical_root) {
  auto path = path_parts(canonical_path);
  auto root = path_parts(canonical_root);
  std::vector<std::string> out;
  for (std::size_t i = root.size(); i < path.size(); ++i) out.emplace_back(path[i]);
  return out;
}

bool touches_git_folder(const std::vector<std::string>& components) {
  for (const auto& c : components) {
    if (c == ".git") return true;
  }
  return false;
}

}  // namespace lq
