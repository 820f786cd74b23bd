#include "framework/event_hub.h"

#include <algorithm>

#include "framework/bridge.h"

namespace lq {

namespace {

Status check_name(const std::string& name) {
  if (!is_valid_event_name(name)) {
    return Err("invalid event name " + json(name).dump() +
               ": use letters, digits and - / : _ . only");
  }
  return ok_status();
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_' || c == '.';
  });
}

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

void EventHub::emit_all_batch(const QString& name, const std::vector<json>& payloads) {
  std::vector<Bridge*> hearing;
  for (const auto& b : bridges_) {
    if (b && b->listens(name)) hearing.push_back(b.data());
  }
  if (hearing.empty() || payloads.empty()) return;
  // Written out once for every page.
  std::string text = "[";
  for (const auto& payload : payloads) {
    if (text.size() > 1) text += ',';
    text += payload.dump();
  }
  text += ']';
  const QString list = QString::fromStdString(text);
  for (Bridge* b : hearing) b->emit_events(name, list);
}

void EventHub::emit_to(const QString& label, const QString& name, const json& payload) {
  for (const auto& b : bridges_) {
    if (b && b->label() == label) b->emit_event(name, payload);
  }
}

Bridge* EventHub::bridge(const QString& label) const {
  for (const auto& b : bridges_) {
    if (b && b->label() == label) return b.data();
  }
  return nullptr;
}

Status listen_to_event(const std::string& window, const std::string& name, bool on) {
  if (auto s = check_name(name); !s) return s;
  Bridge* b = EventHub::instance().bridge(QString::fromStdString(window));
  if (!b) return Err("no page is open in the window " + window);
  on ? b->listen(QString::fromStdString(name)) : b->unlisten(QString::fromStdString(name));
  return ok_status();
}

Status emit_page_event(const std::string& name, const json& payload) {
  if (auto s = check_name(name); !s) return s;
  EventHub::instance().emit_all(QString::fromStdString(name), payload);
  return ok_status();
}

Status emit_page_event_to(const std::string& target, const std::string& name, const json& payload) {
  if (auto s = check_name(name); !s) return s;
  EventHub::instance().emit_to(QString::fromStdString(target), QString::fromStdString(name), payload);
  return ok_status();
}

}  // namespace lq
