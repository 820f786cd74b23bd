#include "shell/tray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <cstdlib>

#include "engine_host/engine_commands.h"
#include "shell/window_events.h"

namespace lq {

namespace {

std::map<std::string, std::function<void()>>& actions() {
  static std::map<std::string, std::function<void()>> table;
  return table;
}

struct Tray {
  QSystemTrayIcon* icon = nullptr;
  QMenu* menu = nullptr;
};

Tray& tray_state() {
  static Tray tray;
  return tray;
}

void run_action(const std::string& id) {
  auto it = actions().find(id);
  if (it != actions().end() && it->second) it->second();
}

}  // namespace

const std::vector<TrayEntry>& tray_menu_entries() {
  static const std::vector<TrayEntry> entries = {
      {"main", "Open Lumaro Quarn"},
      {"update", "Update"},
      {"open", "Open Quarn Capture"},
      {"capture", "Capture all screens"},
      {nullptr, nullptr},
      {"close-sidekick", "Quit Lumaro Quarn and Quarn Capture"},
      {"force-quit", "Force quit Lumaro Quarn"},
  };
  return entries;
}

void set_tray_action(const std::string& id, std::function<void()> action) { actions()[id] = std::move(action); }

void handle_tray_menu_event(const std::string& id) {
  if (id == "main") {
    recover_main_window();
  } else if (id == "close-sidekick") {
    QApplication::exit(0);
  } else if (id == "force-quit") {
    stop_all_engines();  // no engine outlives the program with the key in its environment
    std::_Exit(0);
  } else {
    run_action(id);  // update, open, capture; any other id does nothing
  }
}

void handle_tray_icon_click() { run_action("icon"); }

Status build_tray(const QImage& icon) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return Err("no system tray is available on this desktop");
  auto* menu = new QMenu();
  for (const TrayEntry& entry : tray_menu_entries()) {
    if (!entry.id) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromUtf8(entry.label));
    action->setObjectName(QString::fromUtf8(entry.id));
    const std::string id = entry.id;
    QObject::connect(action, &QAction::triggered, [id] { handle_tray_menu_event(id); });
  }
  auto* tray = new QSystemTrayIcon(QIcon(QPixmap::fromImage(icon)));
  tray_state() = {tray, menu};
  tray->setObjectName(QStringLiteral("sidekick-tray"));
  tray->setToolTip(QString::fromUtf8(kTrayTooltip));
  tray->setContextMenu(menu);
  QObject::connect(tray, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) handle_tray_icon_click();
  });
  tray->show();
  return ok_status();
}

void destroy_tray() {
  Tray& t = tray_state();
  delete t.icon;
  delete t.menu;
  t = {};
}

}  // namespace lq
