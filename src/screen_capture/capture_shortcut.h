// The capture shortcut: which chord is registered, in which order, and the
// texts its failures give.
#pragma once

#include <optional>
#include <string>

#include "framework/result.h"
#include "platform/global_shortcut.h"
#include "screen_capture/hotkey_file.h"

namespace lq {

// What a press of the shortcut does; set by the capture subsystem.
void set_capture_shortcut_action(std::function<void()> action);

// Registers the chord before releasing the previous one, so a refused change
// never leaves the program without its working shortcut.
Status register_sidekick_hotkey(const std::string& chord, const std::optional<std::string>& previous);

}  // namespace lq
