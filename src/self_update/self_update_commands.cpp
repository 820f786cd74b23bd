#include "self_update/self_update_commands.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <mutex>

#include "self_update/app_exe_path.h"
#include "self_update/one_at_a_time.h"
#include "self_update/restart_helper.h"

namespace lq {

namespace {

constexpr int kExitDelayMs = 400;

// The tray's Update: a press while a check (and its dialogs) runs does nothing.
OneAtATime tray_checks;

// The release the interface's last check found, installed only by version.
struct CheckedRelease {
  std::mutex mutex;
  std::optional<AvailableUpdate> update;
};

CheckedRelease& checked_release() {
  static CheckedRelease release;
  return release;
}

Result<json> interface_check(const UpdaterConfig& config) {
  auto found = check_for_update(config);
  if (!found) return Err(found.error());
  std::lock_guard lock(checked_release().mutex);
  checked_release().update = *found;
  if (!*found) return json(nullptr);
  return json{{"version", (*found)->version}};
}

Result<json> interface_install(const UpdaterConfig& config, const std::string& version) {
  std::optional<AvailableUpdate> update;
  {
    std::lock_guard lock(checked_release().mutex);
    update = checked_release().update;
  }
  if (!update || update->version != version) return Err("no update of version " + version + " was found by a check");
  if (auto installed = install_available_update(config, *update); !installed) return Err(installed.error());
  if (auto restarting = restart_into(config.target, 0); !restarting) return Err(restarting.error());
  return json("restarting");
}

// Message dialogs on the event-loop thread; the update thread waits for them.
class TrayDialogs : public UpdateDialogs {
 public:
  void tell(const std::string& text) override {
    on_event_loop([&] { QMessageBox::information(nullptr, "Update", QString::fromStdString(text)); });
  }
  bool ask(const std::string& text, const std::string& confirm, const std::string& cancel) override {
    bool confirmed = false;
    on_event_loop([&] {
      QMessageBox box(QMessageBox::Question, "Update", QString::fromStdString(text));
      QPushButton* yes = box.addButton(QString::fromStdString(confirm), QMessageBox::AcceptRole);
      box.addButton(QString::fromStdString(cancel), QMessageBox::RejectRole);
      box.setDefaultButton(yes);
      box.exec();
      confirmed = box.clickedButton() == yes;
    });
    return confirmed;
  }

 private:
  template <class F>
  static void on_event_loop(F&& work) {
    QMetaObject::invokeMethod(qApp, std::forward<F>(work), Qt::BlockingQueuedConnection);
  }
};

void run_update_thread(const UpdaterConfig& config) {
  TrayDialogs dialogs;
  auto outcome = run_update_check(config, dialogs);
  if (outcome && *outcome == CheckOutcome::installed) {
    if (auto restarting = restart_into(config.target, 0); !restarting) outcome = Err(restarting.error());
  }
  if (!outcome) dialogs.tell(update_failure_text(outcome.error()));
}

}  // namespace

void register_self_update_commands(CommandTable& table, std::function<std::optional<FileTime>()> startup_time,
                                   std::function<UpdaterConfig()> updater) {
  table.add("update_ready", Runs::main_thread, [startup_time] { return update_ready(startup_time(), app_exe_path()); });
  table.add("build_in_progress", Runs::main_thread, [] { return build_in_progress(app_exe_path()); });
  table.add("apply_update", Runs::main_thread, []() -> Status {
    auto target = find_restart_target(app_exe_path());
    if (!target) return Err(target.error());
    return restart_into(*target, kExitDelayMs);
  });
  table.add("plugin:updater|check", Runs::worker, [updater] { return interface_check(updater()); });
  table.add(
      "plugin:updater|download_and_install", Runs::worker,
      [updater](const std::string& version) { return interface_install(updater(), version); }, Text{"version"});
}

void start_update_check(UpdaterConfig config) {
  tray_checks.start([config = std::move(config)] { run_update_thread(config); });
}

}  // namespace lq
