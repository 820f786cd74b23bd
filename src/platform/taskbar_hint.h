// Keeping a window out of taskbars and pagers: _NET_WM_STATE_SKIP_TASKBAR on
// X11 (taskbar_hint_x11.cpp); builds without X11 have no taskbar to leave.
#pragma once

#include <cstdint>

#include "framework/result.h"

namespace lq {

// Asks the window manager to add the skip states to a mapped window, unless
// it already carries them (a window manager may drop them on remapping).
Status skip_taskbar(std::uint32_t window_id);

}  // namespace lq
