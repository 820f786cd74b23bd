// What happens on window lifecycle events, and bringing the main window back.
#pragma once

#include <string>

#include "framework/web_window.h"

namespace lq {

// Returns true to refuse a close request.
bool handle_window_event(const std::string& label, WindowEvent event);

// Shows, restores and focuses the main window, creating it again from the
// definition when it no longer exists. From another thread the work is queued
// to the event loop and this returns at once.
void recover_main_window();

}  // namespace lq
