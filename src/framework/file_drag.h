// Dragging files out of a window to other programs, with an image under the
// pointer. Starts from a press the page has already seen (its dragstart).
#pragma once

#include <string>
#include <vector>

#include "framework/result.h"

class QWidget;

namespace lq {

// Answers "dropped" or "cancelled" once the drag is over.
Result<std::string> drag_files_out(QWidget* source, const std::vector<std::string>& paths, const std::string& icon);

}  // namespace lq
