// Builds without X11: no taskbar hint to give.
#include "platform/taskbar_hint.h"

namespace lq {

Status skip_taskbar(std::uint32_t) { return Err("this build has no X11 support"); }

}  // namespace lq
