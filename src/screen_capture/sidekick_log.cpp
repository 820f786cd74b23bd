#include "screen_capture/sidekick_log.h"

#include <fcntl.h>

#include <chrono>
#include <iostream>
#include <mutex>

#include "data_folder/data_folder.h"
#include "framework/fs_files.h"
#include "platform/descriptor.h"

namespace lq {

void sidekick_log(const std::string& message) {
  static std::mutex lock;  // one line at a time from any thread
  std::lock_guard guard(lock);
  std::cerr << "[sidekick] " << message << std::endl;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string dir = resolve_data_dir();
  // Private like everything else in the data folder: the folder 0700, the file 0600.
  if (!fs::make_dirs(dir)) return;
  Fd out(::open((dir + "/sidekick-log.txt").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (out.valid()) write_all(out.get(), "[" + std::to_string(seconds) + "] " + message + "\n");
}

}  // namespace lq
