// Ending the program, and starting it again once it has ended.
#pragma once

#include <string>
#include <vector>

#include "framework/result.h"

namespace lq {

// Ends the event loop with the code; start-up then shuts down in order.
void exit_program(int code);

// Starts a small helper that waits for this process to end and then starts
// the executable again with the same arguments, then exits with code 0. The
// second start waits because a running instance would take the launch over.
Status relaunch_program();

// Starts a detached `sh` in its own session, with only the standard streams,
// that waits until process `pid` has ended (a zombie counts as ended) and then
// runs `command`. `name` is what process lists show for it. The pid and the
// command are the script's positional parameters, never part of its text.
// Fails with the system's text.
Status start_waiting_helper(const std::string& name, int pid, const std::vector<std::string>& command);

}  // namespace lq
