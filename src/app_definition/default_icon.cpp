#include "app_definition/default_icon.h"

#include <algorithm>
#include <cmath>

namespace lq {

std::array<std::uint8_t, 16 * 16 * 4> default_window_icon() {
  std::array<std::uint8_t, 16 * 16 * 4> px{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const double d = std::hypot(x - 7.5, y - 7.5);
      // Ring between radius 4 and 7, with a soft edge.
      const double coverage = std::clamp(std::min(d - 3.5, 7.5 - d), 0.0, 1.0);
      std::uint8_t* p = &px[(y * 16 + x) * 4];
      p[0] = 0xEE;
      p[1] = 0x86;
      p[2] = 0x26;
      p[3] = static_cast<std::uint8_t>(coverage * 255);
    }
  }
  return px;
}

}  // namespace lq
