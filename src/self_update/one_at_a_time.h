// Work on a thread of its own, never two at once: a second start while the
// first still runs does nothing.
#pragma once

#include <atomic>
#include <functional>

namespace lq {

class OneAtATime {
 public:
  // Runs the work on a new thread; throws std::system_error when none can start.
  using Launch = std::function<void(std::function<void()>)>;

  OneAtATime();
  explicit OneAtATime(Launch launch);

  // False when earlier work still runs or no thread could start; in the
  // latter case the next start may run again.
  bool start(std::function<void()> work);

 private:
  Launch launch_;
  std::atomic<bool> running_{false};
};

}  // namespace lq
