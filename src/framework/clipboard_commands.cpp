#include "framework/clipboard_commands.h"

#include "framework/clipboard.h"

namespace lq {

void register_clipboard_commands(CommandTable& table) {
  table.add("plugin:clipboard-manager|write_text", Runs::main_thread, write_clipboard_text, Text{"text"});
  table.add("plugin:clipboard-manager|write_image", Runs::main_thread, write_clipboard_image, Text{"image"});
}

}  // namespace lq
