// System-wide keyboard shortcuts. Chords are modifier and key names joined by
// "+" ("CommandOrControl+Alt+Shift+F9"); names are matched case-insensitively.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/result.h"

namespace lq {

struct Shortcut {
  std::uint16_t modifiers = 0;  // X11 modifier mask
  std::uint32_t keysym = 0;
  bool operator==(const Shortcut&) const = default;
};

// Parses a chord; the error names what is not understood.
Result<Shortcut> parse_shortcut(const std::string& chord);

// Sets the facility up once; fails where the display offers no shortcuts.
Status start_global_shortcuts();

// Calls on_press on the event loop for every press (auto-repeat ignored).
Status register_shortcut(const Shortcut& shortcut, std::function<void()> on_press);
Status unregister_shortcut(const Shortcut& shortcut);

}  // namespace lq
