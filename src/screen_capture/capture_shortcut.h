// The capture shortcut: which chord is registered, in which order, and the
// texts its failures give.
#pragma once

#include <optional>
#include <string>

#include "framework/result.h"
#include "screen_capture/shortcut_chord.h"
#include "screen_capture/hotkey_file.h"

namespace lq {

// What a press of the shortcut does; set by the capture subsystem.
void set_capture_shortcut_action(std::function<void()> action);
// Whether an action is set.
bool capture_shortcut_available();

inline constexpr const char* kCaptureNotAvailable = "the capture shortcut is not available yet in this build";

// Registers the chord before releasing the previous one, so a refused change
// never leaves the program without its working shortcut. Fails with
// kCaptureNotAvailable while no action is set.
Status register_sidekick_hotkey(const std::string& chord, const std::optional<std::string>& previous);

}  // namespace lq
