#include "screen_capture/screen_capture_commands.h"

#include "screen_capture/capture.h"
#include "screen_capture/shots_folder.h"
#include "screen_capture/sidekick_control.h"
#include "screen_capture/sidekick_log.h"

namespace lq {

void register_screen_capture_commands(CommandTable& table, HotkeyStatusAccess hotkey_status) {
  constexpr Runs main = Runs::main_thread;
  table.add("list_shots", main, [] { return list_shots(); });
  table.add("delete_shot", main, [](const std::string& path) { return delete_shot(path); }, Text{"path"});
  table.add(
      "read_shot_preview", main,
      [](const std::string& path, std::uint32_t max) { return read_shot_preview(path, max); }, Text{"path"},
      U32{"max"});
  table.add("list_screens", main, [] { return list_screens(); });
  table.add("capture_screen", main, [](std::uint64_t index) { return capture_screen(index); }, Index{"index"});
  table.add(
      "sidekick_capture", main,
      [](std::uint64_t index, const std::optional<std::string>& hide) { return sidekick_capture(index, hide); },
      Index{"index"}, OptText{"hideLabel"});
  table.add(
      "sidekick_capture_all", main, [](const std::optional<std::string>& hide) { return sidekick_capture_all(hide); },
      OptText{"hideLabel"});
  table.add(
      "sidekick_log_line", main, [](const std::string& line) { sidekick_log(page_log_message(line)); }, Text{"line"});
  table.add("sidekick_ready", main, [] { sidekick_log("page reported ready"); });
  table.add("sidekick_opened", main, [] { sidekick_opened(); });
  table.add("sidekick_shield", main, [](bool hide) { return sidekick_shield(hide); }, Bool{"hide"});
  table.add("close_sidekick", main, [] { return close_sidekick(); });
  table.add(
      "set_sidekick_hotkey", main,
      [hotkey_status](const std::string& chord) { return set_sidekick_hotkey(chord, hotkey_status); },
      Text{"chord"});
  table.add("sidekick_status", main, [hotkey_status] { return sidekick_status(hotkey_status); });
}

}  // namespace lq
