// The life of the native process: start-up, the event loop, the ways out.
#pragma once

namespace lq {

// Exit codes: 0 for every orderly or forced way out, 101 when start-up fails.
int run(int argc, char** argv);

}  // namespace lq
