// The clipboard facility on the command table: plugin:clipboard-manager|write_text {text},
// write_image {image}.
#pragma once

#include "framework/command_dispatcher.h"

namespace lq {

void register_clipboard_commands(CommandTable& table);

}  // namespace lq
