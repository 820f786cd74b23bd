#include "engine_host/engine_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>

#include "platform/descriptor.h"

namespace lq {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotRunning = "The engine is not running.";
constexpr const char* kNodeMissing =
    "Node.js was not found. Quarn Code needs Node.js 22 or newer on this computer for now.";

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Exactly the bytes of the text, the file created or truncated; the system's text on failure.
Status write_text_file(const fs::path& path, const std::string& text) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid() || !write_all(fd.get(), text)) return Err(system_error_text(errno));
  return ok_status();
}

const char* stream_name(ChildStream s) { return s == ChildStream::out ? "stdout" : "stderr"; }

// What an engine may have queued for the main thread before its readers wait:
// hundreds of short lines per turn of the event loop; larger batches only
// make the page's messages longer and the lines later.
constexpr std::size_t kBacklogBytes = 64 * 1024;
// The rough cost of a queued line beyond its text.
constexpr std::size_t kLineOverheadBytes = 64;

}  // namespace

struct EngineHost::Shared {
  explicit Shared(EngineHostSetup s) : setup(std::move(s)) {}

  EngineHostSetup setup;

  std::mutex lock;  // the registry: engines, latest, ending
  std::uint64_t next_serial = 1;
  std::map<std::string, Running> engines;
  // The start that last wrote an id's session file: the end of an earlier
  // engine under a reused id leaves that file and the id's exit report alone.
  std::map<std::string, std::uint64_t> latest;
  // Engines whose end is being handled (removed from `engines`, not yet reaped).
  std::map<std::uint64_t, Running> ending;
  std::condition_variable ended;

  std::mutex emit_lock;  // no event leaves once `quiet` is set
  bool quiet = false;

  // On the main thread, from an engine's outbox.
  void send_events(const std::string& name, std::vector<json> payloads) {
    std::lock_guard guard(emit_lock);
    if (!quiet && setup.send_events) setup.send_events(name, std::move(payloads));
  }

  void handle_end(const std::string& id, std::uint64_t serial, const fs::path& session_file, EngineOutbox& outbox);
  void end_for_long_line(const std::string& id, std::uint64_t serial, ChildStream stream, EngineOutbox& outbox);
};

namespace {

// The process tree ended, then the engine itself reaped; failures change nothing.
void end_and_reap(const std::shared_ptr<ChildProcess>& child) {
  child->kill();
  (void)child->collect();
}

}  // namespace

void EngineHost::Shared::handle_end(const std::string& id, std::uint64_t serial, const fs::path& session_file,
                                    EngineOutbox& outbox) {
  std::shared_ptr<ChildProcess> child;
  {
    std::lock_guard guard(lock);
    auto it = engines.find(id);
    if (it != engines.end() && it->second.serial == serial) {
      child = it->second.child;
      ending[serial] = std::move(it->second);
      engines.erase(it);
    }
  }
  json code = nullptr;
  if (child) {
    auto out = child->collect();
    if (out && out->exit.code) code = *out->exit.code;
  }
  bool own_id = false;
  {
    std::lock_guard guard(lock);
    ending.erase(serial);
    auto it = latest.find(id);
    own_id = it == latest.end() || it->second == serial;
    if (own_id && it != latest.end()) latest.erase(it);
  }
  ended.notify_all();
  if (!own_id) return;
  std::error_code ec;
  fs::remove(session_file, ec);
  outbox.put("engine-exit", json{{"id", id}, {"code", code}}, kLineOverheadBytes, false);
}

// The line is not relayed and the engine's tree is ended; its end is handled
// as usual, so the page hears why and then the exit.
void EngineHost::Shared::end_for_long_line(const std::string& id, std::uint64_t serial, ChildStream stream,
                                           EngineOutbox& outbox) {
  outbox.put("engine-line",
             json{{"id", id},
                  {"stream", "stderr"},
                  {"line", std::string("The engine wrote a line longer than ") +
                               std::to_string(kMaxLineBytes / (1024 * 1024)) + " MiB on its " +
                               (stream == ChildStream::out ? "standard output" : "standard error") +
                               ", so the session was ended."}},
             kLineOverheadBytes, false);
  std::shared_ptr<ChildProcess> child;
  {
    std::lock_guard guard(lock);
    auto it = engines.find(id);
    if (it != engines.end() && it->second.serial == serial) child = it->second.child;
  }
  if (child) child->kill();
}

EngineHost::EngineHost(EngineHostSetup setup) : shared_(std::make_shared<Shared>(std::move(setup))) {}

EngineHost::~EngineHost() { stop_all(); }

Result<std::string> EngineHost::start(const EngineStart& spec) {
  if (auto id = check_engine_id(spec.id); !id) return Err(id.error());
  const std::string script = harness_entry_script(spec.harnessDir);
  if (!is_regular_file(script)) {
    return Err("Kestrune Harness was not found: " + script + " is missing. Check the engine folder, and that the harness is built.");
  }
  if (!is_folder(spec.projectDir)) return Err("The project folder " + spec.projectDir + " does not exist.");
  const fs::path home = fs::path(shared_->setup.data_dir()) / "quarn-engine";
  std::error_code ec;
  fs::create_directories(home, ec);
  if (ec) return Err("Could not create " + home.string() + ": " + ec.message());
  if (auto w = write_text_file(home / "settings.yaml", spec.settingsYaml); !w) {
    return Err("Could not write the engine settings: " + w.error());
  }
  const fs::path session_file = home / session_file_name(spec.id);
  if (auto w = write_text_file(session_file, spec.patchYaml); !w) return Err("Could not write the session setup: " + w.error());

  std::uint64_t serial = 0;
  {
    std::lock_guard guard(shared_->lock);
    serial = shared_->next_serial++;
    shared_->latest[spec.id] = serial;
  }
  stop(spec.id);

  auto node = find_program("node", shared_->setup.search_path());
  if (!node) return Err(kNodeMissing);
  ChildSpec child_spec;
  child_spec.program = *node;
  child_spec.args = {script, "--profile", "acp", "--patch", session_file.string()};
  child_spec.working_dir = spec.projectDir;
  child_spec.env = {{"KRH_HOME", home.string()}, {"OPENROUTER_API_KEY", spec.apiKey}};
  child_spec.input = ChildInput::pipe;
  child_spec.out = ChildOutput::lines;
  child_spec.err = ChildOutput::lines;
  auto started = ChildProcess::start(child_spec);
  if (!started) return Err("Could not start the engine: " + started.error());
  std::shared_ptr<ChildProcess> child = std::move(started).value();
  // The outbox holds the registry weakly: its drains may run after the host is gone.
  auto outbox = EngineOutbox::create(
      shared_->setup.post,
      [weak = std::weak_ptr<Shared>(shared_)](const std::string& name, std::vector<json> payloads) {
        if (auto shared = weak.lock()) shared->send_events(name, std::move(payloads));
      },
      kBacklogBytes);
  {
    std::lock_guard guard(shared_->lock);
    shared_->engines[spec.id] = Running{serial, child, child->input(), outbox};
  }

  LineSink sink;
  sink.line = [outbox, id = spec.id](ChildStream stream, std::string raw) {
    const std::size_t bytes = raw.size() + kLineOverheadBytes;
    outbox->put("engine-line", json{{"id", id}, {"stream", stream_name(stream)}, {"line", engine_line_text(raw)}},
                bytes, true);
  };
  sink.end = [shared = shared_, outbox, id = spec.id, serial, session_file](ChildStream stream) {
    if (stream == ChildStream::out) shared->handle_end(id, serial, session_file, *outbox);
  };
  sink.too_long = [shared = shared_, outbox, id = spec.id, serial](ChildStream stream) {
    shared->end_for_long_line(id, serial, stream, *outbox);
  };
  if (auto readers = child->start_line_readers(sink); !readers) {
    stop(spec.id);
    return Err("Could not start the engine: " + readers.error());
  }
  return home.string();
}

Status EngineHost::send(const std::string& id, const std::string& line) {
  std::shared_ptr<InputWriter> input;
  {
    std::lock_guard guard(shared_->lock);
    auto it = shared_->engines.find(id);
    if (it == shared_->engines.end()) return Err(kNotRunning);
    input = it->second.input;
  }
  // Written outside the lock: the writer queues what a full pipe cannot take.
  if (auto w = input->write(line + "\n"); !w) return Err("Could not reach the engine: " + w.error());
  return ok_status();
}

bool EngineHost::stop(const std::string& id) {
  Running engine;
  {
    std::lock_guard guard(shared_->lock);
    auto it = shared_->engines.find(id);
    if (it == shared_->engines.end()) return false;
    engine = std::move(it->second);
    shared_->engines.erase(it);
  }
  // The reap waits for the readers, which must not wait for this thread.
  engine.outbox->release();
  end_and_reap(engine.child);
  return true;
}

void EngineHost::stop_all() {
  std::vector<std::shared_ptr<ChildProcess>> running, being_ended;
  {
    std::lock_guard guard(shared_->lock);
    for (auto& [id, engine] : shared_->engines) {
      engine.outbox->release();
      running.push_back(std::move(engine.child));
    }
    shared_->engines.clear();
    for (auto& [serial, engine] : shared_->ending) {
      engine.outbox->release();
      being_ended.push_back(engine.child);
    }
  }
  for (auto& child : being_ended) child->kill();
  for (auto& child : running) end_and_reap(child);
  {
    std::unique_lock guard(shared_->lock);
    shared_->ended.wait_for(guard, std::chrono::seconds(2), [&] { return shared_->ending.empty(); });
  }
  std::lock_guard guard(shared_->emit_lock);
  shared_->quiet = true;
}

}  // namespace lq
