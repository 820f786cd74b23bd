#pragma once

#include <optional>
#include <string>

#include "framework/json.h"

namespace lq {

// The capture shortcut in force and what went wrong setting it or the tray up.
struct SidekickStatus {
  std::string hotkey;
  std::optional<std::string> hotkey_error;
  std::optional<std::string> tray_error;
};

inline void to_json(json& j, const SidekickStatus& s) {
  j = json{{"hotkey", s.hotkey},
           {"hotkey_error", s.hotkey_error ? json(*s.hotkey_error) : json(nullptr)},
           {"tray_error", s.tray_error ? json(*s.tray_error) : json(nullptr)}};
}

}  // namespace lq
