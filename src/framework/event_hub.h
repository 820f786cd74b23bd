// Native-to-page events: to every window, or to the windows of one label.
#pragma once

#include <QPointer>
#include <QString>
#include <vector>

#include "framework/json.h"

namespace lq {

class Bridge;

class EventHub {
 public:
  static EventHub& instance();

  void add(Bridge* bridge);
  void emit_all(const QString& name, const json& payload = nullptr);
  void emit_to(const QString& label, const QString& name, const json& payload = nullptr);

 private:
  std::vector<QPointer<Bridge>> bridges_;  // main thread only
};

}  // namespace lq
