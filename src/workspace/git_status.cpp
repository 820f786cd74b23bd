#include "workspace/git_status.h"

namespace lq {

std::string_view status_line_path(std::string_view line) {
  if (line.size() < 3) return line;
  if (line.size() > 3 && (static_cast<unsigned char>(line[3]) & 0xC0) == 0x80) return line;
  return line.substr(3);
}

namespace {

// Reads one quoted string at the start of text; answers the bytes and how much it used.
std::optional<std::pair<std::string, std::size_t>> read_quoted(std::string_view text) {
  if (text.empty() || text[0] != '"') return std::nullopt;
  std::string out;
  std::size_t i = 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') return std::make_pair(out, i + 1);
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    char e = text[i + 1];
    switch (e) {
      case 'a': out.push_back('\a'); i += 2; continue;
      case 'b': out.push_back('\b'); i += 2; continue;
      case 'f': out.push_back('\f'); i += 2; continue;
      case 'n': out.push_back('\n'); i += 2; continue;
      case 'r': out.push_back('\r'); i += 2; continue;
      case 't': out.push_back('\t'); i += 2; continue;
      case 'v': out.push_back('\v'); i += 2; continue;
      case '"': out.push_back('"'); i += 2; continue;
      case '\\': out.push_back('\\'); i += 2; continue;
      default: break;
    }
    if (i + 3 < text.size() && e >= '0' && e <= '3') {
      int value = 0;
      for (std::size_t k = 1; k <= 3; ++k) {
        char d = text[i + k];
        if (d < '0' || d > '7') return std::nullopt;
        value = value * 8 + (d - '0');
      }
      out.push_back(static_cast<char>(value));
      i += 4;
      continue;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

constexpr std::string_view kArrow = " -> ";

std::string decode_one(std::string_view text) {
  auto q = read_quoted(text);
  if (q && q->second == text.size()) return q->first;
  return std::string(text);
}

}  // namespace

std::optional<std::string> unquote_git_path(std::string_view quoted) {
  auto q = read_quoted(quoted);
  if (!q || q->second != quoted.size()) return std::nullopt;
  return q->first;
}

namespace {

// Where " -> " parts the two names of a rename or copy line's path; none for other lines.
std::optional<std::size_t> rename_arrow(std::string_view line, std::string_view path) {
  const bool moved = line.size() >= 2 && (line[0] == 'R' || line[0] == 'C' || line[1] == 'R' || line[1] == 'C');
  if (!moved) return std::nullopt;
  std::size_t arrow = std::string_view::npos;
  if (!path.empty() && path[0] == '"') {
    if (auto q = read_quoted(path); q && path.substr(q->second, kArrow.size()) == kArrow) arrow = q->second;
  } else {
    arrow = path.find(kArrow);  // Git quotes any name holding a blank, so the first arrow separates
  }
  if (arrow == std::string_view::npos) return std::nullopt;
  return arrow;
}

}  // namespace

std::string status_line_file(std::string_view line) {
  std::string_view path = status_line_path(line);
  if (auto arrow = rename_arrow(line, path)) return decode_one(path.substr(*arrow + kArrow.size()));
  return decode_one(path);
}

std::optional<std::string> status_line_source(std::string_view line) {
  std::string_view path = status_line_path(line);
  auto arrow = rename_arrow(line, path);
  if (!arrow) return std::nullopt;
  return decode_one(path.substr(0, *arrow));
}

}  // namespace lq
