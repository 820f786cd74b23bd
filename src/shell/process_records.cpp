#include "shell/process_records.h"

#include "screen_capture/hotkey_file.h"

namespace lq {

namespace {

struct Once {
  std::once_flag flag;
  std::optional<FileTime> value;
};

Once& exe_time() {
  static Once once;
  return once;
}

struct MainThread {
  std::once_flag flag;
  std::optional<std::thread::id> id;
};

MainThread& main_thread() {
  static MainThread m;
  return m;
}

struct HotkeyStatus {
  std::mutex lock;
  SidekickStatus status{kDefaultHotkey, std::nullopt, std::nullopt};
};

HotkeyStatus& hotkey() {
  static HotkeyStatus h;
  return h;
}

}  // namespace

void set_startup_exe_time(std::optional<FileTime> time) {
  std::call_once(exe_time().flag, [&] { exe_time().value = time; });
}

std::optional<FileTime> startup_exe_time() { return exe_time().value; }

void set_main_thread_id(std::thread::id id) {
  std::call_once(main_thread().flag, [&] { main_thread().id = id; });
}

bool on_main_thread() { return main_thread().id == std::this_thread::get_id(); }

void with_hotkey_status(const std::function<void(SidekickStatus&)>& fn) {
  std::lock_guard guard(hotkey().lock);
  fn(hotkey().status);
}

std::string record_tray_error(const std::string& error) {
  with_hotkey_status([&](SidekickStatus& s) { s.tray_error = "the tray icon could not be created: " + error; });
  return error;
}

}  // namespace lq
