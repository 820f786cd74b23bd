#include "framework/event_hub.h"

#include <algorithm>

#include "framework/bridge.h"

namespace lq {

EventHub& EventHub::instance() {
  static EventHub hub;
  return hub;
}

void EventHub::add(Bridge* bridge) {
  bridges_.erase(std::remove_if(bridges_.begin(), bridges_.end(), [](const QPointer<Bridge>& b) { return !b; }),
                 bridges_.end());
  bridges_.emplace_back(bridge);
}

void EventHub::emit_all(const QString& name, const json& payload) {
  for (const auto& b : bridges_) {
    if (b) b->emit_event(name, payload);
  }
}

void EventHub::emit_to(const QString& label, const QString& name, const json& payload) {
  for (const auto& b : bridges_) {
    if (b && b->label() == label) b->emit_event(name, payload);
  }
}

}  // namespace lq
