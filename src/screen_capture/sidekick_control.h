// The native control of the Sidekick (`sidekick`) and its preview
// (`sidekick-preview`): the open hand-off to the main window, the tray's
// toggle, shielding, and the capture that the tray and the shortcut start.
// The interface creates both windows; this side only shows, hides and asks.
#pragma once

#include <functional>
#include <string>

namespace lq {

inline constexpr const char* kSidekickLabel = "sidekick";
inline constexpr const char* kSidekickPreviewLabel = "sidekick-preview";

enum class CallingThread { main, worker, unknown };
// Tells request_sidekick_open which thread calls it; set at start-up.
void set_calling_thread_probe(std::function<CallingThread()> probe);

enum class SavedMainWindow { was_hidden, was_minimized, nothing_to_restore };

void request_sidekick_open();
// Puts the main window back as request_sidekick_open found it.
void sidekick_opened();
void toggle_sidekick_from_tray();
// 1 when the Sidekick was found and hidden, else 0.
int close_sidekick();
// X11 has no display affinity: no window is ever excluded, the answer is
// false and the captures hide the Sidekick instead.
bool sidekick_shield(bool hide);
void capture_all_into_sidekick();

// Keeps the Sidekick and its preview out of taskbars: the skip state is
// asked for whenever they come on screen, since a window manager may drop it.
void keep_sidekick_windows_off_taskbars();

}  // namespace lq
