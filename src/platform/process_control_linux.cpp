#include "platform/process_control.h"

#include <spawn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <string>
#include <vector>

extern char** environ;

namespace lq {

void exit_program(int code) { QCoreApplication::exit(code); }

Status relaunch_program() {
  // The pid, the executable and its arguments are the helper's positional
  // parameters, never part of the script text.
  std::vector<std::string> args = {
      "/bin/sh", "-c", "pid=$1; shift; while kill -0 \"$pid\" 2>/dev/null; do sleep 0.1; done; exec \"$@\"",
      (QCoreApplication::applicationName() + QStringLiteral("-relaunch")).toStdString(),
      std::to_string(QCoreApplication::applicationPid()),
      QCoreApplication::applicationFilePath().toStdString()};
  for (const QString& a : QCoreApplication::arguments().mid(1)) args.push_back(a.toStdString());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Nothing of this process but the standard streams may reach the next one:
  // an inherited socket would keep this instance's ports and helpers alive.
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
  if (failed) return Err("the relaunch helper could not be started");
  QCoreApplication::exit(0);
  return ok_status();
}

}  // namespace lq
