#include "screen_capture/sidekick_log.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "data_folder/data_folder.h"

namespace lq {

void sidekick_log(const std::string& message) {
  static std::mutex lock;  // one line at a time from any thread
  std::lock_guard guard(lock);
  std::cerr << "[sidekick] " << message << std::endl;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::error_code ec;
  const std::string dir = resolve_data_dir();
  std::filesystem::create_directories(dir, ec);
  std::ofstream out(dir + "/sidekick-log.txt", std::ios::app | std::ios::binary);
  if (out) out << "[" << seconds << "] " << message << "\n";
}

}  // namespace lq
