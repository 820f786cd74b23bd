// Events to pages: to every window, or to the windows of one label. A page
// hears only the names it listens to (Bridge::listen).
#pragma once

#include <QPointer>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

class Bridge;

// Names a page may listen to or emit: letters, digits and - / : _ .
bool is_valid_event_name(std::string_view name);

class EventHub {
 public:
  static EventHub& instance();

  void add(Bridge* bridge);
  void emit_all(const QString& name, const json& payload = nullptr);
  // Several events of one name as one message per page; each page still hears
  // each payload as its own event, in order.
  void emit_all_batch(const QString& name, const std::vector<json>& payloads);
  void emit_to(const QString& label, const QString& name, const json& payload = nullptr);
  Bridge* bridge(const QString& label) const;

 private:
  std::vector<QPointer<Bridge>> bridges_;  // main thread only
};

// The page-facing forms, with their errors.
Status listen_to_event(const std::string& window, const std::string& name, bool on);
Status emit_page_event(const std::string& name, const json& payload);
Status emit_page_event_to(const std::string& target, const std::string& name, const json& payload);

}  // namespace lq
