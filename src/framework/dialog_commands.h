// The dialog facility on the command table: plugin:dialog|message {message,
// options}, open {options}, save {options}. Each dialog is modal to the
// calling window and answers when the user closes it; it runs from the top of
// the event loop (see event_loop_call.h), so pages go on meanwhile.
#pragma once

#include "framework/command_dispatcher.h"

namespace lq {

void register_dialog_commands(CommandTable& table);

}  // namespace lq
