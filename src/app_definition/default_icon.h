#pragma once

#include <array>
#include <cstdint>

namespace lq {

// The 16 × 16 RGBA window and tray icon: an orange ring on transparency.
std::array<std::uint8_t, 16 * 16 * 4> default_window_icon();

}  // namespace lq
