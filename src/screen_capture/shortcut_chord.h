// Shortcut chords as the program writes them: modifier and key names joined
// by "+" ("CommandOrControl+Alt+Shift+F9"), matched case-insensitively.
#pragma once

#include <string>

#include "framework/result.h"
#include "platform/global_shortcut.h"

namespace lq {

// Parses a chord; the error names what is not understood.
Result<Shortcut> parse_shortcut(const std::string& chord);

}  // namespace lq
