// SIGTERM (a logout, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal went away) end the program the orderly way: the event loop returns
// and start-up stops the engines and tears the windows down, exactly as when
// the main window is closed.
#pragma once

namespace lq {

// Call once, on the main thread, after the application object exists. The
// signal handler only writes a byte to a pipe; the main thread reads it and
// asks the event loop to exit with code 0.
void quit_on_termination_signals();

}  // namespace lq
