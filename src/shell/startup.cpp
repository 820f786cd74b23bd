#include "shell/startup.h"

#include <langinfo.h>
#include <pthread.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app_definition/application_definition.h"
#include "data_folder/data_folder.h"
#include "data_folder/leftover_files.h"
#include "engine_host/engine_commands.h"
#include "framework/command_dispatcher.h"
#include "framework/document_scheme.h"
#include "framework/drawing_backend.h"
#include "framework/fs_files.h"
#include "framework/web_profile.h"
#include "platform/single_instance.h"
#include "platform/user.h"
#include "screen_capture/capture_shortcut.h"
#include "screen_capture/hotkey_file.h"
#include "screen_capture/sidekick_control.h"
#include "self_update/app_exe_path.h"
#include "self_update/self_update_commands.h"
#include "shell/app_context.h"
#include "shell/command_table.h"
#include "shell/process_records.h"
#include "shell/quit_signals.h"
#include "shell/service_config.h"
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

// Xlib writes each window's legacy name (WM_NAME) in the C library's
// character set: without a UTF-8 locale (a start through su -l, runuser or
// cron has no LANG) every title with a letter beyond ASCII, such as the
// Anvil's "—", reaches the window manager and other clients mangled. The
// program then takes C.UTF-8 for its characters; messages and formats stay as
// the user set them.
void use_utf8_characters() {
  if (!std::setlocale(LC_ALL, "")) std::setlocale(LC_ALL, "C");
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset == "UTF-8" || codeset == "utf8") return;
  // LC_ALL overrides LC_CTYPE: a non-UTF-8 one gives way to it.
  ::setenv(std::getenv("LC_ALL") ? "LC_ALL" : "LC_CTYPE", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "");
}

// Chromium cannot start its sandbox as root and would end with a message of
// its own; this says why and what to do instead.
void refuse_root_with_sandbox() {
  if (!running_as_root()) return;
  const char* off = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if ((off && *off) || (flags && std::strstr(flags, "--no-sandbox"))) return;
  fail_startup(
      "lumaro-quarn does not start as root with the web view's sandbox on: run it as a normal user, or set "
      "QTWEBENGINE_DISABLE_SANDBOX=1 to run its pages without the sandbox (they then keep root's rights)");
}

struct DefinitionJob {
  std::optional<std::string> provider_override;
  std::optional<ApplicationDefinition> definition;
};

void* build_definition(void* arg) {
  auto* job = static_cast<DefinitionJob*>(arg);
  try {
    const DocumentTable& documents = embedded_documents();
    job->definition = build_application_definition(documents, documents.hashes(), job->provider_override);
  } catch (const std::exception& e) {
    fail_startup(std::string("creating the application context panicked: ") + e.what());
  } catch (...) {
    fail_startup("creating the application context panicked");
  }
  return nullptr;
}

// The definition is built on a thread of its own with an 8 MiB stack and joined.
ApplicationDefinition build_definition_on_own_thread(const std::optional<std::string>& provider_override) {
  DefinitionJob job{provider_override, std::nullopt};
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

Status setup_app() {
  set_main_thread_id(std::this_thread::get_id());
  if (auto tray = build_tray(icon_image(app_context().definition)); !tray) {
    // Without a tray host (a bare X server) the program goes on without the icon.
    std::cerr << record_tray_error(tray.error()) << std::endl;
  }
  set_calling_thread_probe([] { return on_main_thread() ? CallingThread::main : CallingThread::worker; });
  start_capture_shortcut(with_hotkey_status);
  keep_sidekick_windows_off_taskbars();
  set_tray_action("update", [] { start_update_check(updater_config()); });
  set_tray_action("open", request_sidekick_open);
  set_tray_action("capture", capture_all_into_sidekick);
  set_tray_action("icon", toggle_sidekick_from_tray);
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

// The folder as the file system knows it: "/x/./d", "/x//d" and a link to
// it are one folder. The folder itself may not exist yet.
std::string real_folder(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  return (ec ? std::filesystem::path(path).lexically_normal() : real).string();
}

// The default data folder keeps the page storage it always had (an empty
// key); any other folder gets its own, named by its real path.
std::string page_storage_key(const std::string& data_folder) {
  DataDirSources defaults = read_data_dir_sources();
  defaults.env_override.reset();
  defaults.file_override.reset();
  return data_folder == real_folder(resolve_data_dir_from(defaults)) ? std::string() : data_folder;
}

// True when this process is the running instance; false when it handed the
// launch to the one that runs (this process then ends with 0).
bool claim_instance(const std::string& data_folder) {
  // The lock lives in the data folder, so the folder is made here first, private as every folder of it.
  if (auto made = fs::make_dirs(data_folder); !made) fail_startup(made.error());
  auto claimed = claim_single_instance(QString::fromStdString(data_folder), [] { recover_main_window(); });
  if (!claimed) fail_startup(claimed.error());
  return *claimed == Launch::first;
}

// A worker still waiting on a child must not see the application and the
// process-wide records torn down under it: the process then ends here.
int finish(int code) {
  if (!command_workers_running()) return code;
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(code);
}

}  // namespace

int run(int argc, char** argv) {
  refuse_root_with_sandbox();
  use_utf8_characters();
  record_startup_exe_time();
  register_document_scheme();
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // The program ends when the main window is destroyed, not when the last
  // visible window goes (the Sidekick only hides).
  QApplication::setQuitOnLastWindowClosed(false);
  quit_on_termination_signals();

  ServiceConfig services = read_service_config();
  std::cerr << describe_overrides(services) << describe_update_overrides();
  ApplicationDefinition definition = build_definition_on_own_thread(services.provider_hosts);
  // The facilities name the program's own folders after it.
  QApplication::setApplicationName(QString::fromStdString(definition.storage_name));
  QApplication::setDesktopFileName(QString::fromStdString(definition.storage_name));
  const std::string data_folder = real_folder(resolve_data_dir());
  if (!claim_instance(data_folder)) return 0;
  remove_user_leftover_files();
  choose_drawing_backend();
  set_app_context(AppContext{std::move(definition), std::move(services)});
  const ApplicationDefinition& d = app_context().definition;
  announce_provider_override(d.capabilities);
  if (auto profile = open_app_profile(d.storage_name, page_storage_key(data_folder)); !profile) {
    fail_startup(profile.error());
  }
  install_document_handler(new DocumentSchemeHandler(serve_embedded, &app));
  WindowRegistry& windows = WindowRegistry::instance();
  windows.set_dispatch(dispatch_command);
  windows.set_event_handler(handle_window_event);
  windows.set_opener_right([](const std::string& label) {
    return app_context().definition.capabilities.allows(label, "plugin:opener|open_url");
  });
  // Dictation lives in the main window's composer; no other window records.
  windows.set_microphone_right([](const std::string& label) { return label == "main"; });

  QTimer::singleShot(0, &app, when_loop_ready);
  const int code = QApplication::exec();
  stop_all_engines();
  destroy_tray();
  windows.destroy_all();
  release_app_profile();
  return finish(code);
}

}  // namespace lq
