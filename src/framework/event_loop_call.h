// Work that opens a nested event loop (a modal dialog, a drag) must not run
// inside the web engine's own task, which is where a bridge call arrives:
// the engine runs none of its tasks until that task returns, so every page
// would freeze meanwhile. A worker-thread command body hands such work to the
// top of the event loop with this call and waits for its result.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <functional>
#include <future>
#include <memory>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

inline Result<json> await_on_event_loop(std::function<Result<json>()> work) {
  auto promise = std::make_shared<std::promise<Result<json>>>();
  auto future = promise->get_future();
  QCoreApplication* loop = QCoreApplication::instance();
  const bool queued = loop && QMetaObject::invokeMethod(
                                  loop, [promise, work = std::move(work)] { promise->set_value(work()); },
                                  Qt::QueuedConnection);
  if (!queued) return Err("the event loop is not running");
  try {
    return future.get();
  } catch (const std::future_error&) {
    return Err("the program ended before the answer");  // the queued work was dropped at exit
  }
}

}  // namespace lq
