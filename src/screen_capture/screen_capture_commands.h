// The bridge commands of screen capture and the Sidekick.
#pragma once

#include "framework/command_dispatcher.h"
#include "screen_capture/capture_shortcut.h"

namespace lq {

void register_screen_capture_commands(CommandTable& table, HotkeyStatusAccess hotkey_status);

}  // namespace lq
