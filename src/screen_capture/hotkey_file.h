// The saved capture shortcut: sidekick-hotkey.txt in the data folder.
#pragma once

#include <string>

namespace lq {

inline constexpr const char* kDefaultHotkey = "CommandOrControl+Alt+Shift+F9";

// The saved chord without leading BOMs and surrounding white space, or the
// default when the file is missing or empty; never fails.
std::string load_sidekick_hotkey();
std::string clean_hotkey_text(const std::string& content);

}  // namespace lq
