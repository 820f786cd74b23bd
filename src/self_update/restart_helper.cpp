#include "self_update/restart_helper.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <vector>

#include "platform/process_control.h"

namespace lq {

Status start_restart_helper(int pid, const std::string& target) {
  return start_waiting_helper("lumaro-quarn-restart", pid, {target});
}

Status restart_into(const std::string& target, int delay_ms) {
  if (auto started = start_restart_helper(static_cast<int>(::getpid()), target); !started) {
    return Err("couldn't start the restart helper: " + started.error());
  }
  QCoreApplication* app = QCoreApplication::instance();
  QMetaObject::invokeMethod(
      app, [app, delay_ms] { QTimer::singleShot(delay_ms, app, [] { exit_program(0); }); }, Qt::QueuedConnection);
  return ok_status();
}

}  // namespace lq
