// The Sidekick log: sidekick-log.txt in the data folder, echoed to standard error.
#pragma once

#include <string>

namespace lq {

// Appends "[<Unix seconds>] <message>" and writes "[sidekick] <message>" to
// standard error; never fails (a write error is ignored).
void sidekick_log(const std::string& message);

}  // namespace lq
