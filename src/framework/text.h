// Text helpers shared by the native modules: UTF-8 checks and forms, white
// space (one table: the Unicode White_Space property), lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lq::text {

bool is_valid_utf8(std::string_view s);
// White space (space_length below) at both ends removed.
std::string_view trim(std::string_view s);
// Every U+FEFF at the start removed, one after another.
std::string_view strip_leading_boms(std::string_view s);
// Cuts to at most max_bytes without splitting a UTF-8 character.
std::string_view cut_at_char_boundary(std::string_view s, std::size_t max_bytes);

// Decodes bytes as UTF-8, each invalid sequence (maximal subpart) replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// The first max_chars Unicode scalar values of a valid UTF-8 text.
std::string cut_chars(std::string_view text, std::size_t max_chars);

// Number of Unicode scalar values of a valid UTF-8 text.
std::size_t char_count(std::string_view text);

// The full Unicode lower-case form (final sigma included).
std::string lower(std::string_view text);

// The byte length of the Unicode white-space character (White_Space
// property) at the start of a UTF-8 text; 0 when it begins with none.
std::size_t space_length(std::string_view text);

// Lines of a text: each ends at a line feed, which is dropped with a carriage
// return right before it; a last line without a line feed counts; no empty
// line follows a final line feed; lines are not trimmed.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace lq::text
