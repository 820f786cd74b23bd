#include "framework/command_dispatcher.h"

#include <thread>

namespace lq {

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
    std::thread([job = std::move(job).value(), answer = std::move(answer)] { answer(job()); }).detach();
  } else {
    answer(job.value()());
  }
  return true;
}

std::string command_not_found(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace lq
