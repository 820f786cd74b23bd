// The tray icon `sidekick-tray`, its menu and their handlers.
#pragma once

#include <QImage>
#include <functional>
#include <map>
#include <string>

#include "framework/result.h"

namespace lq {

struct TrayEntry {
  const char* id;  // null for the separator
  const char* label;
};

// The menu in the order it shows.
const std::vector<TrayEntry>& tray_menu_entries();

inline constexpr const char* kTrayTooltip = "Quarn Capture \xE2\x80\x94 click to open or close";

// Actions that other subsystems attach to menu ids ("update", "open",
// "capture") and to the icon's left click ("icon").
void set_tray_action(const std::string& id, std::function<void()> action);

void handle_tray_menu_event(const std::string& id);
void handle_tray_icon_click();

// Builds the menu and shows the icon; fails when the system has no tray.
Status build_tray(const QImage& icon);
// Removes the icon before the application goes away.
void destroy_tray();

}  // namespace lq
