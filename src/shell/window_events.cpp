#include "shell/window_events.h"

#include <QApplication>
#include <QMetaObject>

#include "screen_capture/sidekick_log.h"
#include "shell/app_context.h"
#include "shell/process_records.h"

namespace lq {

namespace {

Status recover_main_window_on_main_thread() {
  WebWindow* window = WindowRegistry::instance().find("main");
  if (!window) {
    const WindowOptions* config = app_context().definition.window("main");
    if (!config) return Err("the main window configuration is missing");
    auto created = WindowRegistry::instance().create(*config);
    if (!created) return Err(created.error());
    window = *created;
  }
  window->show();
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->raise();
  window->activateWindow();
  return ok_status();
}

void recover_and_log() {
  auto status = recover_main_window_on_main_thread();
  if (!status) sidekick_log("main window recovery failed: " + status.error());
}

}  // namespace

bool handle_window_event(const std::string& label, WindowEvent event) {
  if (label == "main" && event == WindowEvent::destroyed) {
    QApplication::exit(0);
    return false;
  }
  if (label == "sidekick" && event == WindowEvent::close_requested) {
    // The shelf is never closed by its frame, only hidden.
    if (WebWindow* w = WindowRegistry::instance().find("sidekick")) w->hide();
    return true;
  }
  return false;
}

void recover_main_window() {
  if (on_main_thread()) {
    recover_and_log();
    return;
  }
  QCoreApplication* loop = QCoreApplication::instance();
  if (!loop || !QMetaObject::invokeMethod(loop, recover_and_log, Qt::QueuedConnection)) {
    sidekick_log("could not queue main window recovery: the event loop is not running");
  }
}

}  // namespace lq
