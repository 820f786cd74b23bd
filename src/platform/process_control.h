// Ending the program, and starting it again once it has ended.
#pragma once

#include "framework/result.h"

namespace lq {

// Ends the event loop with the code; start-up then shuts down in order.
void exit_program(int code);

// Starts a small helper that waits for this process to end and then starts
// the executable again with the same arguments, then exits with code 0. The
// second start waits because a running instance would take the launch over.
Status relaunch_program();

}  // namespace lq
