// The window, web view and monitor facilities on the command table:
// plugin:webview|create_webview_window {label, options}; plugin:window|
// get_all_windows, primary_monitor, available_monitors; and, on the window
// named by `label` or else the caller's own: outer_position, outer_size,
// inner_position, inner_size, scale_factor, is_visible, is_minimized,
// is_maximized, is_focused, current_monitor, show, hide, close, set_focus,
// minimize, maximize, unminimize, start_dragging, set_position {value},
// set_size {value}.
#pragma once

#include "framework/command_dispatcher.h"

namespace lq {

// default_document is what a new window shows when the page names none.
void register_window_commands(CommandTable& table, std::string default_document);

}  // namespace lq
