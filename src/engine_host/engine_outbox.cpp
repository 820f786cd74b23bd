#include "engine_host/engine_outbox.h"

#include <utility>

namespace lq {

std::shared_ptr<EngineOutbox> EngineOutbox::create(Post post, Deliver deliver, std::size_t limit_bytes) {
  return std::shared_ptr<EngineOutbox>(new EngineOutbox(std::move(post), std::move(deliver), limit_bytes));
}

EngineOutbox::EngineOutbox(Post post, Deliver deliver, std::size_t limit_bytes)
    : post_(std::move(post)), deliver_(std::move(deliver)), limit_(limit_bytes) {}

void EngineOutbox::put(const std::string& name, json payload, std::size_t bytes, bool may_wait) {
  bool post_drain = false;
  {
    std::unique_lock guard(lock_);
    if (may_wait) room_.wait(guard, [&] { return released_ || bytes_ < limit_; });
    queued_.push_back(Event{name, std::move(payload)});
    bytes_ += bytes;
    post_drain = !std::exchange(drain_posted_, true);
  }
  // The drain holds the outbox, so it may outlive the engine's end.
  if (post_drain) post_([self = shared_from_this()] { self->drain(); });
}

void EngineOutbox::release() {
  {
    std::lock_guard guard(lock_);
    released_ = true;
  }
  room_.notify_all();
}

void EngineOutbox::drain() {
  std::vector<Event> events;
  {
    std::lock_guard guard(lock_);
    events.swap(queued_);
    bytes_ = 0;
    drain_posted_ = false;
  }
  room_.notify_all();
  for (std::size_t i = 0; i < events.size();) {
    std::size_t end = i + 1;
    while (end < events.size() && events[end].name == events[i].name) ++end;
    std::vector<json> payloads;
    payloads.reserve(end - i);
    for (std::size_t k = i; k < end; ++k) payloads.push_back(std::move(events[k].payload));
    deliver_(events[i].name, std::move(payloads));
    i = end;
  }
}

}  // namespace lq
