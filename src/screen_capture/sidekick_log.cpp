#include "screen_capture/sidekick_log.h"

#include <fcntl.h>

#include <chrono>
#include <iostream>
#include <mutex>

#include "data_folder/data_folder.h"
#include "framework/text.h"
#include "platform/descriptor.h"

namespace lq {

void sidekick_log(const std::string& message) {
  static std::mutex lock;  // one line at a time from any thread
  std::lock_guard guard(lock);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Private like everything else in the data folder; a missing folder stays missing.
  Fd out(::open(data_dir_file("sidekick-log.txt").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (out.valid()) write_all(out.get(), "[" + std::to_string(seconds > 0 ? seconds : 0) + "] " + message + "\n");
  std::cerr << "[sidekick] " << message << std::endl;
}

std::string page_log_message(std::string_view line) {
  std::string message = "page: ";
  for (char c : text::cut_at_char_boundary(line, kPageLineLimit)) {
    if (c == '\r') {
      message += "\\r";
    } else if (c == '\n') {
      message += "\\n";
    } else {
      message += c;
    }
  }
  return message;
}

}  // namespace lq
