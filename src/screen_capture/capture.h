// Capturing the screens: the screen list, one screen for the main window, and
// the Sidekick's captures into the shots folder, which keep a named window
// out of the picture by hiding it for the moment of the grab.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/result.h"
#include "screen_capture/screens.h"
#include "screen_capture/shots_folder.h"

namespace lq {

inline constexpr int kHideWaitMs = 120;
inline constexpr int kMainWindowShotQuality = 80;

// The user's wish to keep the Sidekick out of captures (starts set) and
// whether the system itself keeps it out (starts clear; X11 never can).
struct CaptureFlags {
  bool want_hidden = true;
  bool shielded = false;
};
CaptureFlags& capture_flags();

// Where the screens come from: enumerate_screens, or a test's own.
using ScreenSource = std::function<Result<std::unique_ptr<ScreenList>>()>;

Result<std::vector<ScreenInfo>> list_screens(const ScreenSource& source = enumerate_screens);
Result<std::string> capture_screen(std::uint64_t index, const ScreenSource& source = enumerate_screens);
Result<Shot> sidekick_capture(std::uint64_t index, const std::optional<std::string>& hide_label,
                              const ScreenSource& source = enumerate_screens);
Result<std::vector<Shot>> sidekick_capture_all(const std::optional<std::string>& hide_label,
                                               const ScreenSource& source = enumerate_screens);

// Unix milliseconds, 0 before 1970.
std::uint64_t capture_time_now();

}  // namespace lq
