// The Sidekick log: sidekick-log.txt in the data folder, echoed to standard error.
#pragma once

#include <string>
#include <string_view>

namespace lq {

inline constexpr std::size_t kPageLineLimit = 500;

// Appends "[<Unix seconds>] <message>" to the log file when the data folder
// exists (it is never created for the log), then writes "[sidekick] <message>"
// to standard error; never fails.
void sidekick_log(const std::string& message);

// The message for a line a page sends: "page: " and the line cut to 500 bytes
// at a character boundary, its CR and LF written as \r and \n so a page can
// never forge a line of its own.
std::string page_log_message(std::string_view line);

}  // namespace lq
