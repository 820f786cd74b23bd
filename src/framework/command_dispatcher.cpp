#include "framework/command_dispatcher.h"

#include <mutex>
#include <thread>

#include "framework/text.h"

namespace lq {

namespace {

// Worker threads are not joined: a command may wait on a child for minutes,
// and the program's exit does not stop it. The count lets the exit end the
// process before anything a running worker uses is destroyed; it is never
// destroyed itself.
struct Workers {
  std::mutex lock;
  std::size_t running = 0;
};

Workers& workers() {
  static Workers* w = new Workers;
  return *w;
}

bool holds_only_utf8(const json& value) {
  if (value.is_string()) return text::is_valid_utf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (!text::is_valid_utf8(key) || !holds_only_utf8(item)) return false;
    }
  }
  if (value.is_array()) {
    for (const json& item : value) {
      if (!holds_only_utf8(item)) return false;
    }
  }
  return true;
}

// A body that throws, or answers text no JSON can carry, fails its own call
// and nothing else.
Result<json> run_job(const std::string& name, const CommandTable::Job& job) {
  try {
    Result<json> result = job();
    if (result && !holds_only_utf8(result.value())) return Err("command " + name + " answered text that is not UTF-8");
    return result;
  } catch (const std::exception& e) {
    return Err("command " + name + " failed: " + e.what());
  } catch (...) {
    return Err("command " + name + " failed");
  }
}

void start_worker(std::function<void()> work) {
  {
    std::lock_guard guard(workers().lock);
    ++workers().running;
  }
  std::thread([work = std::move(work)]() mutable {
    {
      auto own = std::move(work);  // released before the count drops
      own();
    }
    std::lock_guard guard(workers().lock);
    --workers().running;
  }).detach();
}

}  // namespace

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

bool CommandTable::dispatch(const CommandCall& call, Answer answer) const {
  auto it = entries_.find(call.name);  // exact, case-sensitive
  if (it == entries_.end()) return false;
  auto job = it->second.prepare(call);
  if (!job) {
    answer(Err(job.error()));
    return true;
  }
  if (it->second.runs == Runs::worker) {
    start_worker([name = call.name, job = std::move(job).value(), answer = std::move(answer)] {
      answer(run_job(name, job));
    });
  } else {
    answer(run_job(call.name, job.value()));
  }
  return true;
}

bool command_workers_running() {
  std::lock_guard guard(workers().lock);
  return workers().running > 0;
}

std::string command_not_found(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace lq
