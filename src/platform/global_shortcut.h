// System-wide keyboard shortcuts. The X11 form grabs keys on the root window
// (global_shortcut_x11.cpp); a build without X11 gets the form that answers
// "unavailable" (global_shortcut_unavailable.cpp).
#pragma once

#include <cstdint>
#include <functional>

#include "framework/result.h"

namespace lq {

// Modifier flags of a shortcut (the values X11 gives them).
inline constexpr std::uint16_t kShiftModifier = 1 << 0, kControlModifier = 1 << 2, kAltModifier = 1 << 3,
                               kSuperModifier = 1 << 6;

struct Shortcut {
  std::uint16_t modifiers = 0;  // the flags above
  std::uint32_t keysym = 0;     // the key, as an X11 key symbol
  bool operator==(const Shortcut&) const = default;
};

// The refusal when another client holds the keys; every other refusal names its own reason.
inline constexpr const char* kShortcutTaken = "the key combination is already taken";

// Sets the facility up once; fails where the display offers no shortcuts.
Status start_global_shortcuts();

// Calls on_press on the event loop for every press (auto-repeat ignored).
Status register_shortcut(const Shortcut& shortcut, std::function<void()> on_press);
Status unregister_shortcut(const Shortcut& shortcut);

}  // namespace lq
