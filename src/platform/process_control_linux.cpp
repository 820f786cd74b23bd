#include "platform/process_control.h"

#include <spawn.h>
#include <cstring>
#include <unistd.h>

#include <QCoreApplication>
#include <optional>
#include <string>
#include <vector>

#include "platform/executable.h"

extern char** environ;

namespace lq {

void exit_program(int code) { QCoreApplication::exit(code); }

namespace {

// A zombie still answers `kill -0`, so the helper reads the process state:
// gone, zombie (Z) or dead (X) all end the wait.
constexpr const char* kWaitThenRun =
    "pid=$1; shift\n"
    "while read -r stat < \"/proc/$pid/stat\"; do\n"
    "  state=${stat##*) }; state=${state%% *}\n"
    "  case \"$state\" in ''|Z|X) break ;; esac\n"
    "  sleep 0.1\n"
    "done 2>/dev/null\n"
    "exec \"$@\"\n";

}  // namespace

Status start_waiting_helper(const std::string& name, int pid, const std::vector<std::string>& command) {
  std::vector<std::string> args = {"/bin/sh", "-c", kWaitThenRun, name, std::to_string(pid)};
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Nothing of this process but the standard streams may reach the helper:
  // an inherited socket or pipe would keep this instance's ports and children
  // alive past its end.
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
  if (failed) return Err(std::strerror(failed));
  return ok_status();
}

Status relaunch_program() {
  // Qt's own application path is empty once an update renamed a new file over
  // the running one; the recorded path names the file to start.
  const std::optional<std::string> program = executable_path();
  if (!program) return Err("the relaunch helper could not be started");
  std::vector<std::string> command = {*program};
  for (const QString& a : QCoreApplication::arguments().mid(1)) command.push_back(a.toStdString());
  const std::string name = (QCoreApplication::applicationName() + QStringLiteral("-relaunch")).toStdString();
  if (!start_waiting_helper(name, static_cast<int>(QCoreApplication::applicationPid()), command)) {
    return Err("the relaunch helper could not be started");
  }
  QCoreApplication::exit(0);
  return ok_status();
}

}  // namespace lq
