#include "screen_capture/capture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "framework/fs_files.h"
#include "framework/text.h"
#include "framework/web_window.h"
#include "framework/window_control.h"
#include "screen_capture/sidekick_log.h"

namespace lq {

namespace {

std::string flag(bool b) { return b ? "true" : "false"; }
std::string screen_number(std::uint64_t index) { return std::to_string(index + 1); }

// The window hidden for a capture. The hide wait lets events through, so a
// capture (the shortcut, the shelf) can start and end while another one holds
// the same window hidden: the window comes back only when the last capture
// that hid it is done, so no grab sees it and none leaves it hidden.
class HiddenWindow {
 public:
  explicit HiddenWindow(const std::optional<std::string>& label) {
    const CaptureFlags flags = capture_flags();
    if (!flags.want_hidden || flags.shielded || !label) return;
    window_ = WindowRegistry::instance().find(*label);
    if (!window_) return;
    held_ = window_.data();
    holders().push_back(held_);
    window_->hide();
    wait_off_screen();
  }
  ~HiddenWindow() {
    if (!held_) return;
    auto& h = holders();
    h.erase(std::find(h.begin(), h.end(), held_));
    if (!window_ || std::find(h.begin(), h.end(), held_) != h.end()) return;
    show_window(*window_);
    if (focus_) focus_window(*window_);
  }
  void focus_when_shown() { focus_ = true; }
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;

 private:
  // The windows hidden by the captures now running, once per capture. Kept
  // as plain pointers: a window that closes meanwhile is only compared.
  static std::vector<const WebWindow*>& holders() {
    static std::vector<const WebWindow*> h;
    return h;
  }
  // The windows under the hidden one repaint only while events are delivered
  // (ours among them): a sleep would leave its pixels in the shot. Input waits.
  static void wait_off_screen() {
    QDeadlineTimer deadline(kHideWaitMs);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, static_cast<int>(deadline.remainingTime()));
    }
  }

  QPointer<WebWindow> window_;
  const WebWindow* held_ = nullptr;
  bool focus_ = false;
};

Result<std::unique_ptr<ScreenList>> screens_from(const ScreenSource& source) {
  auto screens = source();
  if (!screens) return Err("could not list screens: " + screens.error());
  return screens;
}

Shot shot_record(const std::filesystem::path& file, std::string thumb, const QImage& image, std::uint64_t at,
                 std::uint64_t index, const ScreenList& screens) {
  return Shot{text::lossy(file.string()),
              std::move(thumb),
              write_drag_icon(image, index),
              static_cast<std::uint32_t>(image.width()),
              static_cast<std::uint32_t>(image.height()),
              at,
              index,
              screens.name(index)};
}

Result<Shot> capture_one(std::uint64_t index, const ScreenSource& source) {
  auto screens = screens_from(source);
  if (!screens) return Err(screens.error());
  const ScreenList& list = **screens;
  if (index >= list.count()) return Err("screen " + screen_number(index) + " is no longer connected");
  auto image = list.grab(index);
  if (!image) return Err("could not capture screen " + screen_number(index) + ": " + image.error());
  const std::uint64_t at = capture_time_now();
  const std::filesystem::path file = std::filesystem::path(shots_folder()) / single_shot_name(at);
  auto jpeg = encode_screenshot(*image, kShotQuality);
  if (!jpeg) return Err(jpeg.error());
  if (auto saved = fs::write_atomic(file, *jpeg); !saved) return Err("could not save the screenshot: " + saved.error());
  auto thumb = preview_data_url(*image);
  if (!thumb) return Err(thumb.error());
  return shot_record(file, std::move(*thumb), *image, at, index, list);
}

// One screen of an all-screens run; a failure is logged and gives no record.
std::optional<Shot> capture_into_set(const ScreenList& screens, std::size_t i) {
  const std::string n = screen_number(i);
  auto image = screens.grab(i);
  if (!image) {
    sidekick_log("screen " + n + " could not be captured: " + image.error());
    return std::nullopt;
  }
  const std::uint64_t at = capture_time_now();
  const std::filesystem::path file = std::filesystem::path(shots_folder()) / screen_shot_name(at, i);
  auto jpeg = encode_screenshot(*image, kShotQuality);
  if (!jpeg) {
    sidekick_log("screen " + n + " could not be encoded: " + jpeg.error());
    return std::nullopt;
  }
  if (auto saved = fs::write_atomic(file, *jpeg); !saved) {
    sidekick_log("screen " + n + " could not be saved: " + saved.error());
    return std::nullopt;
  }
  auto thumb = preview_data_url(*image);
  if (!thumb) {
    sidekick_log("screen " + n + " has no preview: " + thumb.error());
    return std::nullopt;
  }
  return shot_record(file, std::move(*thumb), *image, at, i, screens);
}

Result<std::vector<Shot>> capture_set(const ScreenSource& source) {
  auto screens = screens_from(source);
  if (!screens) return Err(screens.error());
  if ((*screens)->count() == 0) return Err("no screens were found");
  std::vector<Shot> shots;
  for (std::size_t i = 0; i < (*screens)->count(); ++i) {
    if (auto shot = capture_into_set(**screens, i)) shots.push_back(std::move(*shot));
  }
  if (shots.empty()) return Err("no screen could be captured");
  return shots;
}

}  // namespace

CaptureFlags& capture_flags() {
  static CaptureFlags flags;
  return flags;
}

std::uint64_t capture_time_now() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

Result<std::vector<ScreenInfo>> list_screens(const ScreenSource& source) {
  auto screens = screens_from(source);
  if (!screens) return Err(screens.error());
  std::vector<ScreenInfo> out;
  for (std::size_t i = 0; i < (*screens)->count(); ++i) {
    const auto [w, h] = (*screens)->size(i);
    out.push_back({i, (*screens)->name(i).value_or("Screen " + screen_number(i)), w, h});
  }
  return out;
}

Result<std::string> capture_screen(std::uint64_t index, const ScreenSource& source) {
  auto screens = screens_from(source);
  if (!screens) return Err(screens.error());
  if (index >= (*screens)->count()) return Err("screen " + screen_number(index) + " is no longer connected");
  auto image = (*screens)->grab(index);
  if (!image) return Err("could not capture screen " + screen_number(index) + ": " + image.error());
  auto jpeg = encode_screenshot(*image, kMainWindowShotQuality);
  if (!jpeg) return Err(jpeg.error());
  return jpeg_data_url(*jpeg);
}

Result<Shot> sidekick_capture(std::uint64_t index, const std::optional<std::string>& hide_label,
                              const ScreenSource& source) {
  const CaptureFlags flags = capture_flags();
  sidekick_log("capture screen " + std::to_string(index) + ": requested (want-hidden=" + flag(flags.want_hidden) +
               ", shielded=" + flag(flags.shielded) + ")");
  Result<Shot> answer = [&] {
    HiddenWindow hidden(hide_label);
    return capture_one(index, source);
  }();
  prune_shots();
  return answer;
}

Result<std::vector<Shot>> sidekick_capture_all(const std::optional<std::string>& hide_label,
                                               const ScreenSource& source) {
  const CaptureFlags flags = capture_flags();
  sidekick_log("capture all: requested (want-hidden=" + flag(flags.want_hidden) + ", shielded=" + flag(flags.shielded) +
               ")");
  Result<std::vector<Shot>> answer = [&] {
    HiddenWindow hidden(hide_label);
    hidden.focus_when_shown();
    return capture_set(source);
  }();
  prune_shots();
  return answer;
}

}  // namespace lq
