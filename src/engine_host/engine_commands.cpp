#include "engine_host/engine_commands.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "data_folder/data_folder.h"
#include "engine_host/engine_host.h"
#include "framework/event_hub.h"
#include "platform/executable.h"

namespace lq {

namespace {

// Events leave from reader threads; the hub lives on the main thread.
void post_to_main_thread(std::function<void()> run) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(run), Qt::QueuedConnection);
}

void emit_to_all_windows(const std::string& name, std::vector<json> payloads) {
  EventHub::instance().emit_all_batch(QString::fromStdString(name), payloads);
}

// A node beside the executable comes first, then the search path.
std::string node_search_path() {
  const std::string path = program_search_path();
  const auto dir = executable_dir();
  return dir ? *dir + ":" + path : path;
}

EngineHost& engine_host() {
  static EngineHost host(EngineHostSetup{resolve_data_dir, post_to_main_thread, emit_to_all_windows, node_search_path});
  return host;
}

}  // namespace

void register_engine_commands(CommandTable& table) {
  // The start and the stop wait only for a killed tree to end; a send never
  // waits for the engine to read.
  table.add("engine_start", Runs::main_thread, [](EngineStart spec) { return engine_host().start(spec); },
            Record<EngineStart>{"spec"});
  table.add("engine_send", Runs::main_thread,
            [](std::string id, std::string line) { return engine_host().send(id, line); }, Text{"id"}, Text{"line"});
  table.add("engine_stop", Runs::main_thread, [](std::string id) { return engine_host().stop(id); }, Text{"id"});
}

void stop_all_engines() { engine_host().stop_all(); }

}  // namespace lq
