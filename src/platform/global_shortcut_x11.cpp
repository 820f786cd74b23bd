// X11 form of the global shortcuts: keys grabbed on the root window over a
// connection of our own, its events read on the event loop.
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QSocketNotifier>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcut.h"

namespace lq {

namespace {

// Lock keys must not change what a chord matches.
constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2, kCapsLock = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t kLockVariants[] = {0, kNumLock, kCapsLock, kNumLock | kCapsLock};

struct Grab {
  std::vector<xcb_keycode_t> keycodes;
  std::function<void()> on_press;
};

struct X11Shortcuts {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_key_symbols_t* symbols = nullptr;
  QSocketNotifier* notifier = nullptr;
  std::map<std::pair<std::uint16_t, std::uint32_t>, Grab> grabs;
  xcb_timestamp_t last_release_time = 0;
  xcb_keycode_t last_release_key = 0;

  void handle_events();
  void on_key(bool press, xcb_keycode_t key, std::uint16_t state, xcb_timestamp_t time);
};

X11Shortcuts& facility() {
  static X11Shortcuts f;
  return f;
}

void X11Shortcuts::on_key(bool press, xcb_keycode_t key, std::uint16_t state, xcb_timestamp_t time) {
  if (!press) {
    last_release_time = time;
    last_release_key = key;
    return;
  }
  // Auto-repeat sends a release and a press with the same time stamp.
  if (key == last_release_key && time == last_release_time) return;
  const std::uint16_t mods = state & ~(kNumLock | kCapsLock);
  // Called after the search: an action may run the event loop, and a command
  // delivered there may change the grabs.
  std::vector<std::function<void()>> actions;
  for (auto& [id, grab] : grabs) {
    if (id.first != mods) continue;
    for (auto code : grab.keycodes) {
      if (code == key && grab.on_press) actions.push_back(grab.on_press);
    }
  }
  for (auto& action : actions) action();
}

void X11Shortcuts::handle_events() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
    const auto type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
      auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
      on_key(type == XCB_KEY_PRESS, key->detail, key->state, key->time);
    }
    std::free(event);
  }
}

std::vector<xcb_keycode_t> keycodes_for(std::uint32_t keysym) {
  std::vector<xcb_keycode_t> out;
  if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(facility().symbols, keysym)) {
    for (auto* c = codes; *c != XCB_NO_SYMBOL; ++c) out.push_back(*c);
    std::free(codes);
  }
  return out;
}

// X keymaps give F1…F12 the server's console switch at Ctrl+Alt (Super and the
// lock keys do not change that level; Shift does): the server takes those
// presses itself, so a grab of them succeeds and never fires.
bool is_console_switch(const Shortcut& s) {
  const std::uint16_t switching = kControlModifier | kAltModifier;
  return s.keysym >= XK_F1 && s.keysym <= XK_F12 && (s.modifiers & (switching | kShiftModifier)) == switching;
}

void ungrab(const Shortcut& s, const std::vector<xcb_keycode_t>& codes) {
  auto& f = facility();
  for (auto code : codes) {
    for (auto lock : kLockVariants) xcb_ungrab_key(f.connection, code, f.root, s.modifiers | lock);
  }
  xcb_flush(f.connection);
}

}  // namespace

Status start_global_shortcuts() {
  auto& f = facility();
  if (f.connection) return ok_status();
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return Err("no X11 display is set");
  xcb_connection_t* c = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return Err(std::string("could not connect to the X11 display ") + display);
  }
  f.connection = c;
  f.root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  f.symbols = xcb_key_symbols_alloc(c);
  f.notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
  QObject::connect(f.notifier, &QSocketNotifier::activated, [] { facility().handle_events(); });
  return ok_status();
}

Status register_shortcut(const Shortcut& s, std::function<void()> on_press) {
  auto& f = facility();
  if (!f.connection) return Err("global shortcuts are not set up");
  // Grabbing keys this client already holds succeeds on X11; asking again
  // must not risk releasing them on a refusal.
  if (auto held = f.grabs.find({s.modifiers, s.keysym}); held != f.grabs.end()) {
    held->second.on_press = std::move(on_press);
    return ok_status();
  }
  if (is_console_switch(s)) {
    return Err("Ctrl+Alt with F1 to F12 switches the console on X11, so its presses never reach a program; add Shift");
  }
  auto codes = keycodes_for(s.keysym);
  if (codes.empty()) return Err("this keyboard has no such key");
  std::vector<xcb_void_cookie_t> cookies;
  for (auto code : codes) {
    for (auto lock : kLockVariants) {
      cookies.push_back(xcb_grab_key_checked(f.connection, 1, f.root, s.modifiers | lock, code,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
  }
  // BadAccess is another client's grab; any other error is the server's own answer.
  std::optional<std::uint8_t> refused;
  for (auto cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(f.connection, cookie)) {
      if (!refused || error->error_code == XCB_ACCESS) refused = error->error_code;
      std::free(error);
    }
  }
  if (refused) {
    ungrab(s, codes);
    if (*refused == XCB_ACCESS) return Err(kShortcutTaken);
    return Err("the X server refused the grab (error " + std::to_string(*refused) + ")");
  }
  f.grabs[{s.modifiers, s.keysym}] = Grab{codes, std::move(on_press)};
  return ok_status();
}

Status unregister_shortcut(const Shortcut& s) {
  auto& f = facility();
  auto it = f.grabs.find({s.modifiers, s.keysym});
  if (it == f.grabs.end()) return Err("the shortcut is not registered");
  ungrab(s, it->second.keycodes);
  f.grabs.erase(it);
  return ok_status();
}

}  // namespace lq
