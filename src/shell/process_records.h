// Process-wide records kept from start-up: the executable's start-time
// modification time, the main thread's id and the hotkey status.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "screen_capture/sidekick_status.h"

namespace lq {

using FileTime = std::filesystem::file_time_type;

// Set once; later calls are ignored.
void set_startup_exe_time(std::optional<FileTime> time);
std::optional<FileTime> startup_exe_time();

void set_main_thread_id(std::thread::id id);  // the first value wins
bool on_main_thread();

// Runs fn with the hotkey status locked.
void with_hotkey_status(const std::function<void(SidekickStatus&)>& fn);

// Records "the tray icon could not be created: <error>" and hands the error back.
std::string record_tray_error(const std::string& error);

}  // namespace lq
