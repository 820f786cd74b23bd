// Small text helpers shared by the native modules.
#pragma once

#include <string>
#include <string_view>

namespace lq::text {

bool is_valid_utf8(std::string_view s);
// Unicode white space at both ends removed (ASCII and the common Unicode spaces).
std::string_view trim(std::string_view s);
// Every U+FEFF at the start removed, one after another.
std::string_view strip_leading_boms(std::string_view s);
// Cuts to at most max_bytes without splitting a UTF-8 character.
std::string_view cut_at_char_boundary(std::string_view s, std::size_t max_bytes);

}  // namespace lq::text
