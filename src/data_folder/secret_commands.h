// The native pair that protects provider key values at rest for the interface.
#pragma once

#include "framework/command_dispatcher.h"

namespace lq {

// `protect_secret` {value} → the sealed text; `unprotect_secret` {value} → the
// plain text (a plain value comes back unchanged). Both run off the event loop:
// the keyring may wait for the user to unlock it. Neither the value nor its
// plain form ever appears in an error text.
void register_secret_commands(CommandTable& table);

}  // namespace lq
