#include "shell/startup.h"

#include <pthread.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstring>
#include <iostream>

#include "app_definition/application_definition.h"
#include "data_folder/data_folder.h"
#include "framework/document_scheme.h"
#include "framework/web_profile.h"
#include "screen_capture/capture_shortcut.h"
#include "screen_capture/hotkey_file.h"
#include "self_update/app_exe_path.h"
#include "self_update/self_update_commands.h"
#include "shell/app_context.h"
#include "shell/command_table.h"
#include "shell/process_records.h"
#include "shell/service_config.h"
#include "shell/single_instance.h"
#include "shell/tray.h"
#include "shell/updater_config.h"
#include "shell/window_events.h"

namespace lq {

namespace {

constexpr std::size_t kDefinitionStack = 8 * 1024 * 1024;
constexpr int kStartupFailed = 101;

[[noreturn]] void fail_startup(const std::string& message) {
  std::cerr << message << std::endl;
  std::_Exit(kStartupFailed);
}

void record_startup_exe_time() {
  std::optional<FileTime> time;
  if (auto path = app_exe_path()) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(*path, ec);
    if (!ec) time = t;
  }
  set_startup_exe_time(time);
}

struct DefinitionJob {
  std::optional<ApplicationDefinition> definition;
};

void* build_definition(void* arg) {
  auto* job = static_cast<DefinitionJob*>(arg);
  try {
    const DocumentTable& documents = embedded_documents();
    job->definition = build_application_definition(documents, documents.hashes());
  } catch (const std::exception& e) {
    fail_startup(std::string("creating the application context panicked: ") + e.what());
  } catch (...) {
    fail_startup("creating the application context panicked");
  }
  return nullptr;
}

// The definition is built on a thread of its own with an 8 MiB stack and joined.
ApplicationDefinition build_definition_on_own_thread() {
  DefinitionJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kDefinitionStack);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, build_definition, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) fail_startup(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  return std::move(*job.definition);
}

QImage icon_image(const ApplicationDefinition& d) {
  QImage image(d.default_icon.data(), 16, 16, 16 * 4, QImage::Format_RGBA8888);
  return image.copy();
}

void start_capture_shortcut() {
  const std::string chord = load_sidekick_hotkey();
  with_hotkey_status([&](SidekickStatus& s) { s.hotkey = chord; });
  auto failure = [](const std::string& text) {
    std::cerr << "[sidekick] " << text << std::endl;
    with_hotkey_status([&](SidekickStatus& s) { s.hotkey_error = text; });
  };
  if (auto facility = start_global_shortcuts(); !facility) {
    failure("global shortcuts are unavailable in this build: " + facility.error());
    return;
  }
  if (auto registered = register_sidekick_hotkey(chord, std::nullopt); !registered) failure(registered.error());
}

Status setup_app() {
  set_main_thread_id(std::this_thread::get_id());
  if (auto tray = build_tray(icon_image(app_context().definition)); !tray) {
    // Without a tray host (a bare X server) the program goes on without the icon.
    std::cerr << record_tray_error(tray.error()) << std::endl;
  }
  start_capture_shortcut();
  set_tray_action("update", [] { start_update_check(updater_config()); });
  return ok_status();
}

Result<Document> serve_embedded(std::string_view path) {
  auto served = serve_document(*app_context().definition.documents, path);
  if (!served) return Err(served.error());
  return std::move(served)->document;
}

void when_loop_ready() {
  for (const WindowOptions& w : app_context().definition.windows) {
    if (auto created = WindowRegistry::instance().create(w); !created) fail_startup(created.error());
  }
  if (auto setup = setup_app(); !setup) fail_startup("the setup step failed: " + setup.error());
}

}  // namespace

int run(int argc, char** argv) {
  record_startup_exe_time();
  register_document_scheme();
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("lumaro-quarn"));
  QApplication::setDesktopFileName(QStringLiteral("lumaro-quarn"));
  // The program ends when the main window is destroyed, not when the last
  // visible window goes (the Sidekick only hides).
  QApplication::setQuitOnLastWindowClosed(false);

  std::cerr << describe_overrides(read_service_config()) << describe_update_overrides();

  const QString socket = instance_socket_path(QString::fromStdString(resolve_data_dir()));
  if (hand_over_to_running_instance(socket)) return 0;
  if (!listen_for_second_instances(socket, [] { recover_main_window(); })) {
    std::cerr << "could not listen for later launches on " << socket.toStdString() << std::endl;
  }

  set_app_context(AppContext{build_definition_on_own_thread()});
  announce_provider_override(app_context().definition.capabilities);
  install_document_handler(new DocumentSchemeHandler(serve_embedded, &app));
  WindowRegistry::instance().set_dispatch(dispatch_command);
  WindowRegistry::instance().set_event_handler(handle_window_event);

  QTimer::singleShot(0, &app, when_loop_ready);
  const int code = QApplication::exec();
  destroy_tray();
  WindowRegistry::instance().destroy_all();
  release_app_profile();
  return code;
}

}  // namespace lq
