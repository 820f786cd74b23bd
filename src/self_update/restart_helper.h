// The restart helper: a detached `sh` in its own session that waits until this
// process has ended and then starts the target executable.
#pragma once

#include <string>

#include "framework/result.h"

namespace lq {

// The pid and the target are the script's positional parameters, never part
// of its text. Fails with the system's text when sh cannot be started.
Status start_restart_helper(int pid, const std::string& target);

// Starts the helper for this process and ends the program with exit code 0
// after `delay_ms` (on the event loop). Fails with
// "couldn't start the restart helper: " and the system's text.
Status restart_into(const std::string& target, int delay_ms);

}  // namespace lq
