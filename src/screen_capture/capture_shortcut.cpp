#include "screen_capture/capture_shortcut.h"

#include <iostream>

#include "data_folder/data_folder.h"
#include "framework/fs_files.h"
#include "framework/text.h"
#include "screen_capture/sidekick_control.h"

namespace lq {

namespace {

constexpr const char* kUnavailable = "global shortcuts are unavailable in this build: ";

struct Facility {
  bool started = false;
  std::string error;  // why it could not start
};

Facility& facility() {
  static Facility f;
  return f;
}

std::string quoted(const std::string& chord) { return "\"" + chord + "\""; }

}  // namespace

Status register_sidekick_hotkey(const std::string& chord, const std::optional<std::string>& previous) {
  auto shortcut = parse_shortcut(chord);
  if (!shortcut) return Err(quoted(chord) + " is not a shortcut this app understands (" + shortcut.error() + ")");
  if (auto registered = register_shortcut(*shortcut, capture_all_into_sidekick); !registered) {
    // Only a grab another client holds is blamed on another program.
    if (registered.error() != kShortcutTaken) return Err(quoted(chord) + " could not be registered: " + registered.error());
    return Err(quoted(chord) + " could not be registered \xE2\x80\x94 another program is probably holding it (" +
               registered.error() + ")");
  }
  if (previous && *previous != chord) {
    // "ctrl+alt+shift+f9" over the default names the keys just grabbed.
    if (auto old = parse_shortcut(*previous); old && !(*old == *shortcut)) unregister_shortcut(*old);
  }
  return ok_status();
}

void start_capture_shortcut(const HotkeyStatusAccess& status) {
  const std::string chord = load_sidekick_hotkey();
  status([&](SidekickStatus& s) { s.hotkey = chord; });
  std::optional<std::string> failure;
  if (auto started = start_global_shortcuts(); !started) {
    facility().error = started.error();
    failure = kUnavailable + started.error();
  } else {
    facility().started = true;
    if (auto registered = register_sidekick_hotkey(chord, std::nullopt); !registered) failure = registered.error();
  }
  if (!failure) return;
  std::cerr << "[sidekick] " << *failure << std::endl;
  status([&](SidekickStatus& s) { s.hotkey_error = *failure; });
}

Result<SidekickStatus> set_sidekick_hotkey(const std::string& argument, const HotkeyStatusAccess& status) {
  const std::string chord(text::trim(argument));
  if (chord.empty()) return Err("a shortcut needs at least one key");
  if (!facility().started) return Err(kUnavailable + facility().error);
  std::optional<std::string> previous;
  status([&](SidekickStatus& s) { previous = s.hotkey; });
  if (auto registered = register_sidekick_hotkey(chord, previous); !registered) return Err(registered.error());
  if (auto saved = fs::write_atomic(data_dir_file("sidekick-hotkey.txt"), chord); !saved) {
    // The new chord is the one in force now; the status must not name the released one.
    const std::string text = quoted(chord) + " is active, but could not be saved for next time: " + saved.error();
    status([&](SidekickStatus& s) {
      s.hotkey = chord;
      s.hotkey_error = text;
    });
    return Err(text);
  }
  status([&](SidekickStatus& s) {
    s.hotkey = chord;
    s.hotkey_error = std::nullopt;
  });
  return sidekick_status(status);
}

SidekickStatus sidekick_status(const HotkeyStatusAccess& status) {
  SidekickStatus copy;
  status([&](SidekickStatus& s) { copy = s; });
  return copy;
}

}  // namespace lq
