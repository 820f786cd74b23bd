#include "self_update/restart_helper.h"

#include <spawn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <vector>

#include "framework/process_control.h"
#include "platform/child_process.h"

extern char** environ;

namespace lq {

namespace {

// A zombie still answers `kill -0`, so the helper reads the process state:
// gone, zombie (Z) or dead (X) all end the wait.
constexpr const char* kScript =
    "pid=$1; target=$2\n"
    "while read -r stat < \"/proc/$pid/stat\"; do\n"
    "  state=${stat##*) }; state=${state%% *}\n"
    "  case \"$state\" in ''|Z|X) break ;; esac\n"
    "  sleep 0.1\n"
    "done 2>/dev/null\n"
    "exec \"$target\"\n";

}  // namespace

Status start_restart_helper(int pid, const std::string& target) {
  std::vector<std::string> args = {"/bin/sh", "-c", kScript, "lumaro-quarn-restart", std::to_string(pid), target};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Only the standard streams reach the helper: an inherited socket or pipe
  // would keep this instance's ports and children alive past its end.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t helper = 0;
  const int failed = posix_spawn(&helper, "/bin/sh", &files, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (failed) return Err(system_error_text(failed));
  return ok_status();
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
