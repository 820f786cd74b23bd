// The events of one engine on their way from its reader threads to the main
// thread: one queue, at most one drain posted at a time, and a bounded
// backlog. A drain hands over everything queued by then, consecutive events
// of one name together, so a busy engine costs one message per event-loop
// turn instead of one per line, and the order of events is kept.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/json.h"

namespace lq {

class EngineOutbox : public std::enable_shared_from_this<EngineOutbox> {
 public:
  // Runs a function on the main thread, later.
  using Post = std::function<void(std::function<void()>)>;
  // Delivers a run of events of one name, in order; on the main thread.
  using Deliver = std::function<void(const std::string& name, std::vector<json> payloads)>;

  static std::shared_ptr<EngineOutbox> create(Post post, Deliver deliver, std::size_t limit_bytes);

  // Queues an event of about `bytes` bytes. With `may_wait`, waits first while
  // the backlog is over the limit and the outbox is not released: a reader
  // waits for the main thread, so a fast engine cannot grow the backlog
  // without bound.
  void put(const std::string& name, json payload, std::size_t bytes, bool may_wait);
  // From now on nothing waits: called before the main thread itself waits for
  // this engine's readers (a stop), which would otherwise wait on each other.
  void release();

 private:
  struct Event {
    std::string name;
    json payload;
  };
  EngineOutbox(Post post, Deliver deliver, std::size_t limit_bytes);
  void drain();

  Post post_;
  Deliver deliver_;
  std::size_t limit_;

  std::mutex lock_;
  std::condition_variable room_;
  std::vector<Event> queued_;
  std::size_t bytes_ = 0;
  bool drain_posted_ = false;
  bool released_ = false;
};

}  // namespace lq
