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

Status register_sidekick_hotkey(const std::string& chord, const std::optional<std::string>& previous) {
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
