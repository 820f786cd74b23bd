// The engine host: runs the engine (node with the harness's entry script) as
// a child in a project folder, writes its two setup files, relays each output
// line as `engine-line` and its end as `engine-exit` (through one outbox per
// engine, so the exit follows the last line), writes lines to its input and
// stops it with every process it started. Lines are opaque here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine_host/engine_outbox.h"
#include "engine_host/engine_start.h"
#include "framework/json.h"
#include "framework/result.h"
#include "platform/child_process.h"

namespace lq {

struct EngineHostSetup {
  // The data folder, resolved on every start.
  std::function<std::string()> data_dir;
  // Runs a function on the main thread, later, in the order posted.
  std::function<void(std::function<void()>)> post;
  // Sends a run of events of one name to every window, in order; called on
  // the main thread, through `post`.
  std::function<void(const std::string& name, std::vector<json> payloads)> send_events;
  // Where "node" is looked for: the executable's folder, then PATH.
  std::function<std::string()> search_path;
};

class EngineHost {
 public:
  explicit EngineHost(EngineHostSetup setup);
  ~EngineHost();  // stops every engine

  // The engine home's path, or the host's text.
  Result<std::string> start(const EngineStart& spec);
  Status send(const std::string& id, const std::string& line);
  bool stop(const std::string& id);
  // Ends every engine, also those whose end is being handled, and waits a
  // bounded time for their readers: no engine outlives the program.
  void stop_all();

 private:
  struct Running {
    std::uint64_t serial = 0;
    std::shared_ptr<ChildProcess> child;
    std::shared_ptr<InputWriter> input;
    std::shared_ptr<EngineOutbox> outbox;
  };
  struct Shared;  // what the reader threads hold: the registry outlives none of them

  std::shared_ptr<Shared> shared_;
};

}  // namespace lq
