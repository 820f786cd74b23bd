#include "screen_capture/capture_shortcut.h"

namespace lq {

namespace {

std::function<void()>& action() {
  static std::function<void()> a;
  return a;
}

void on_capture_shortcut() {
  if (action()) action()();
}

}  // namespace

void set_capture_shortcut_action(std::function<void()> a) { action() = std::move(a); }

bool capture_shortcut_available() { return static_cast<bool>(action()); }

Status register_sidekick_hotkey(const std::string& chord, const std::optional<std::string>& previous) {
  // A chord with nothing to do is never grabbed from the rest of the desktop.
  if (!capture_shortcut_available()) return Err(kCaptureNotAvailable);
  auto shortcut = parse_shortcut(chord);
  if (!shortcut) return Err("\"" + chord + "\" is not a shortcut this app understands (" + shortcut.error() + ")");
  if (auto registered = register_shortcut(*shortcut, on_capture_shortcut); !registered) {
    return Err("\"" + chord + "\" could not be registered \xE2\x80\x94 another program is probably holding it (" +
               registered.error() + ")");
  }
  if (previous && *previous != chord) {
    if (auto old = parse_shortcut(*previous)) unregister_shortcut(*old);
  }
  return ok_status();
}

}  // namespace lq
