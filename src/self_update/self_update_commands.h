// The update commands of the command bridge, the updater facility the
// interface reaches, and the tray's Update.
#pragma once

#include <functional>
#include <optional>

#include "framework/command_dispatcher.h"
#include "self_update/staged_build.h"
#include "self_update/update_check.h"

namespace lq {

// `update_ready`, `build_in_progress`, `apply_update`, and the updater
// facility: `plugin:updater|check` (null or {version}) and
// `plugin:updater|download_and_install` ({version}; answers "restarting"
// once the new executable is in place and the program is about to end).
void register_self_update_commands(CommandTable& table, std::function<std::optional<FileTime>()> startup_time,
                                   std::function<UpdaterConfig()> updater);

// The tray's Update: does nothing while a check it started is still running.
void start_update_check(UpdaterConfig config);

}  // namespace lq
