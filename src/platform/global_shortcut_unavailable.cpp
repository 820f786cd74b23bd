// Builds without X11: the facility never starts, so no chord is ever registered.
#include "platform/global_shortcut.h"

namespace lq {

Status start_global_shortcuts() { return Err("this build has no X11 support"); }

Status register_shortcut(const Shortcut&, std::function<void()>) { return Err("global shortcuts are not set up"); }

Status unregister_shortcut(const Shortcut&) { return Err("the shortcut is not registered"); }

}  // namespace lq
