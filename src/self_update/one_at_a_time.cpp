#include "self_update/one_at_a_time.h"

#include <system_error>
#include <thread>
#include <utility>

namespace lq {

OneAtATime::OneAtATime() : OneAtATime([](std::function<void()> work) { std::thread(std::move(work)).detach(); }) {}

OneAtATime::OneAtATime(Launch launch) : launch_(std::move(launch)) {}

bool OneAtATime::start(std::function<void()> work) {
  if (running_.exchange(true)) return false;
  try {
    launch_([this, work = std::move(work)] {
      work();
      running_ = false;
    });
  } catch (const std::system_error&) {
    running_ = false;  // otherwise nothing could start again for the rest of the process
    return false;
  }
  return true;
}

}  // namespace lq
