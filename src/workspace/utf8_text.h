// UTF-8 forms the workspace commands answer in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lq::utf8 {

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

}  // namespace lq::utf8
