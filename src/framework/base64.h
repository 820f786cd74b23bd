// Base64 (standard alphabet, padded) for every native module. libsodium's
// codec runs in constant time, so secrets may pass through it too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lq {

std::string to_base64(std::string_view bytes);
// Absent when the text is not padded standard Base64.
std::optional<std::string> from_base64(std::string_view text);

}  // namespace lq
