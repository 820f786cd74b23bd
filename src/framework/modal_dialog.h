// Running a modal dialog over a window that may close while it runs. Closing
// the window deletes its children, the dialog among them, so the dialog lives
// on the heap and is deleted here only when it still exists.
#pragma once

#include <QPointer>
#include <optional>
#include <utility>

namespace lq {

// Runs dialog->exec() and hands the dialog and the exec() code to read; none
// when the dialog went away with its window.
template <class Dialog, class Read>
auto run_modal(Dialog* dialog, Read read) -> std::optional<decltype(read(*dialog, 0))> {
  QPointer<Dialog> alive(dialog);
  const int code = dialog->exec();
  if (!alive) return std::nullopt;
  auto out = read(*dialog, code);
  delete dialog;
  return out;
}

}  // namespace lq
