// A Qt event loop for tests that drive real sockets and signals, and a wait
// for a condition that runs it (the time limit only keeps a broken test from
// hanging the run).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>

namespace lq::testing {

inline QCoreApplication& qt_app() {
  static int argc = 1;
  static char name[] = "lq-tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                              : new QCoreApplication(argc, argv);
  return *app;
}

inline bool run_until(const std::function<bool()>& done, int limit_ms = 60000) {
  qt_app();
  QTimer tick;  // wakes the loop to look again when nothing else does
  tick.start(10);
  QDeadlineTimer deadline(limit_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace lq::testing
