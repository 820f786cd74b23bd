// The capture shortcut: which chord is registered, in which order, what is
// saved and what the hotkey status reports.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "framework/result.h"
#include "screen_capture/hotkey_file.h"
#include "screen_capture/shortcut_chord.h"
#include "screen_capture/sidekick_status.h"

namespace lq {

// Runs a function with the process-wide hotkey status locked.
using HotkeyStatusAccess = std::function<void(const std::function<void(SidekickStatus&)>&)>;

// Registers the chord before releasing the previous one, so a refused change
// never leaves the program without its working shortcut; the previous one is
// released only when it names other keys.
Status register_sidekick_hotkey(const std::string& chord, const std::optional<std::string>& previous);

// Start-up: the saved chord becomes `hotkey` and is registered; a failure is
// printed and kept as `hotkey_error`, and the program goes on without it.
void start_capture_shortcut(const HotkeyStatusAccess& status);

Result<SidekickStatus> set_sidekick_hotkey(const std::string& chord, const HotkeyStatusAccess& status);
SidekickStatus sidekick_status(const HotkeyStatusAccess& status);

}  // namespace lq
