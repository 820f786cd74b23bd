#include "screen_capture/sidekick_control.h"

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QWindow>
#include <mutex>
#include <optional>

#include "framework/event_hub.h"
#include "framework/web_window.h"
#include "framework/window_control.h"
#include "platform/taskbar_hint.h"
#include "screen_capture/capture.h"
#include "screen_capture/sidekick_log.h"

namespace lq {

namespace {

std::function<CallingThread()>& thread_probe() {
  static std::function<CallingThread()> probe;
  return probe;
}

struct SavedState {
  std::mutex lock;
  SavedMainWindow value = SavedMainWindow::nothing_to_restore;
};

SavedState& saved_state() {
  static SavedState s;
  return s;
}

const char* thread_text() {
  switch (thread_probe() ? thread_probe()() : CallingThread::unknown) {
    case CallingThread::main: return "main thread";
    case CallingThread::worker: return "WORKER THREAD";
    case CallingThread::unknown: break;
  }
  return "thread unknown";
}

WebWindow* window(const char* label) { return WindowRegistry::instance().find(label); }

class SkipTaskbarOnExpose : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::Expose) return false;
    auto* handle = qobject_cast<QWindow*>(target);
    if (!handle || !handle->isExposed()) return false;
    auto* web = qobject_cast<WebWindow*>(QWidget::find(handle->winId()));
    if (web && (web->label() == kSidekickLabel || web->label() == kSidekickPreviewLabel)) {
      (void)skip_taskbar(static_cast<std::uint32_t>(handle->winId()));
    }
    return false;
  }
};

void show_and_unminimize(QWidget& w) {
  show_window(w);
  unminimize_window(w);
}

}  // namespace

void set_calling_thread_probe(std::function<CallingThread()> probe) { thread_probe() = std::move(probe); }

void request_sidekick_open() {
  sidekick_log(std::string("open requested, asking the main window (") + thread_text() + ")");
  WebWindow* main = window("main");
  if (!main) {
    sidekick_log("no main window to ask - cannot open the Sidekick");
    return;
  }
  const SavedMainWindow state = !main->isVisible()   ? SavedMainWindow::was_hidden
                                : main->isMinimized() ? SavedMainWindow::was_minimized
                                                      : SavedMainWindow::nothing_to_restore;
  {
    std::lock_guard guard(saved_state().lock);
    saved_state().value = state;
  }
  show_and_unminimize(*main);
  EventHub::instance().emit_all(QStringLiteral("sidekick://open"));
}

void sidekick_opened() {
  SavedMainWindow state;
  {
    std::lock_guard guard(saved_state().lock);
    state = saved_state().value;
    saved_state().value = SavedMainWindow::nothing_to_restore;
  }
  WebWindow* main = window("main");
  if (!main) return;
  if (state == SavedMainWindow::was_hidden) main->hide();
  if (state == SavedMainWindow::was_minimized) main->showMinimized();
}

void toggle_sidekick_from_tray() {
  WebWindow* sidekick = window(kSidekickLabel);
  if (!sidekick) return request_sidekick_open();
  if (sidekick->isVisible() && !sidekick->isMinimized()) {
    sidekick->hide();
    return;
  }
  show_and_unminimize(*sidekick);
  focus_window(*sidekick);
  EventHub::instance().emit_all(QStringLiteral("sidekick://fresh"));
}

int close_sidekick() {
  WebWindow* sidekick = window(kSidekickLabel);
  if (!sidekick) return 0;
  sidekick->hide();
  return 1;
}

bool sidekick_shield(bool hide) {
  capture_flags() = CaptureFlags{hide, false};
  return false;
}

void keep_sidekick_windows_off_taskbars() {
  QCoreApplication::instance()->installEventFilter(new SkipTaskbarOnExpose(QCoreApplication::instance()));
}

void capture_all_into_sidekick() {
  // The grab comes before the hand-off shows the main window, so a main
  // window the user had minimised or hidden is not in the pictures.
  auto shots = sidekick_capture_all(std::string(kSidekickLabel));
  request_sidekick_open();
  if (shots) {
    EventHub::instance().emit_to(QString::fromUtf8(kSidekickLabel), QStringLiteral("sidekick://shots"), json(*shots));
  } else {
    sidekick_log("capture failed: " + shots.error());
    EventHub::instance().emit_to(QString::fromUtf8(kSidekickLabel), QStringLiteral("sidekick://error"),
                                 json(shots.error()));
  }
}

}  // namespace lq
