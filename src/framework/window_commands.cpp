#include "framework/window_commands.h"

#include "framework/window_control.h"

namespace lq {

namespace {

// Wraps a body taking the target window (and further arguments) into one that
// takes the caller and the optional label first.
template <class F>
auto on_window(F f) {
  return [f](const CallContext& caller, const std::optional<std::string>& label, auto&&... rest) -> Result<json> {
    auto w = target_window(label, caller.window);
    if (!w) return Err(w.error());
    using R = decltype(f(**w, rest...));
    if constexpr (std::is_void_v<R>) {
      f(**w, rest...);
      return json(nullptr);
    } else if constexpr (std::is_same_v<R, Status>) {
      auto s = f(**w, rest...);
      if (!s) return Err(s.error());
      return json(nullptr);
    } else {
      return json(f(**w, rest...));
    }
  };
}

json optional_monitor(const std::optional<MonitorInfo>& m) { return m ? json(*m) : json(nullptr); }

template <class F>
void add_window_command(CommandTable& table, const char* command, F f) {
  table.add(std::string("plugin:window|") + command, Runs::main_thread, on_window(std::move(f)), Caller{},
            OptText{"label"});
}

}  // namespace

void register_window_commands(CommandTable& table, std::string default_document) {
  table.add(
      "plugin:webview|create_webview_window", Runs::main_thread,
      [default_document = std::move(default_document)](const std::string& label, PageWindowOptions options) {
        return create_page_window(label, std::move(options), default_document);
      },
      Text{"label"}, Record<PageWindowOptions>{"options"});
  table.add("plugin:window|get_all_windows", Runs::main_thread, [] { return WindowRegistry::instance().labels(); });

  add_window_command(table, "outer_position", [](QWidget& w) { return outer_position(w); });
  add_window_command(table, "outer_size", [](QWidget& w) { return outer_size(w); });
  add_window_command(table, "inner_position", [](QWidget& w) { return inner_position(w); });
  add_window_command(table, "inner_size", [](QWidget& w) { return inner_size(w); });
  add_window_command(table, "scale_factor", [](QWidget& w) { return scale_factor(w); });
  add_window_command(table, "is_visible", [](QWidget& w) { return w.isVisible(); });
  add_window_command(table, "is_minimized", [](QWidget& w) { return w.isMinimized(); });
  add_window_command(table, "is_maximized", [](QWidget& w) { return w.isMaximized(); });
  add_window_command(table, "is_focused", [](QWidget& w) { return w.isActiveWindow(); });
  add_window_command(table, "current_monitor", [](QWidget& w) { return optional_monitor(current_monitor(w)); });
  table.add("plugin:window|primary_monitor", Runs::main_thread, [] { return optional_monitor(primary_monitor()); });
  table.add("plugin:window|available_monitors", Runs::main_thread, [] { return available_monitors(); });

  add_window_command(table, "show", show_window);
  add_window_command(table, "hide", [](QWidget& w) { w.hide(); });
  add_window_command(table, "close", [](QWidget& w) { w.close(); });
  add_window_command(table, "set_focus", focus_window);
  add_window_command(table, "minimize", [](QWidget& w) { w.showMinimized(); });
  add_window_command(table, "maximize", [](QWidget& w) { w.showMaximized(); });
  add_window_command(table, "unminimize", unminimize_window);
  add_window_command(table, "start_dragging", start_window_drag);

  table.add("plugin:window|set_position", Runs::main_thread,
            on_window([](QWidget& w, const PositionValue& p) { set_outer_position(w, p); }), Caller{},
            OptText{"label"}, Record<PositionValue>{"value"});
  table.add("plugin:window|set_size", Runs::main_thread,
            on_window([](QWidget& w, const SizeValue& z) { set_inner_size(w, z); }), Caller{}, OptText{"label"},
            Record<SizeValue>{"value"});
}

}  // namespace lq
