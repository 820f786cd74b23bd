// The EWMH form: a _NET_WM_STATE client message to the root window, over a
// connection of our own.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/taskbar_hint.h"

namespace lq {

namespace {

struct Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t state = 0, skip_taskbar = 0, skip_pager = 0;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return a;
}

Connection* connection() {
  static Connection conn = [] {
    Connection k;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return k;
    xcb_connection_t* c = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return k;
    }
    k = Connection{c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, atom(c, "_NET_WM_STATE"),
         atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    return k;
  }();
  return conn.c ? &conn : nullptr;
}

bool carries_skip_state(const Connection& k, xcb_window_t window) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(k.c, xcb_get_property(k.c, 0, window, k.state, XCB_ATOM_ATOM, 0, 64), nullptr);
  bool found = false;
  if (reply) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int n = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
    for (int i = 0; i < n; ++i) found = found || atoms[i] == k.skip_taskbar;
    std::free(reply);
  }
  return found;
}

}  // namespace

Status skip_taskbar(std::uint32_t window_id) {
  Connection* k = connection();
  if (!k) return Err("no X11 display is set");
  if (carries_skip_state(*k, window_id)) return ok_status();
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window_id;
  message.type = k->state;
  message.data.data32[0] = 1;  // add
  message.data.data32[1] = k->skip_taskbar;
  message.data.data32[2] = k->skip_pager;
  message.data.data32[3] = 1;  // from an application
  xcb_send_event(k->c, 0, k->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(k->c);
  return ok_status();
}

}  // namespace lq
