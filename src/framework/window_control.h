// What pages may do with windows and screens. Positions and sizes cross the
// bridge in physical pixels, as the window system counts them; the page may
// give sizes and positions to set in either unit.
#pragma once

#include <QScreen>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"
#include "framework/web_window.h"

namespace lq {

struct PhysicalPosition {
  int x = 0, y = 0;
};
struct PhysicalSize {
  int width = 0, height = 0;
};
void to_json(json& j, const PhysicalPosition& p);
void to_json(json& j, const PhysicalSize& s);

struct MonitorInfo {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1;
};
void to_json(json& j, const MonitorInfo& m);  // {name, position, size, work_area: {position, size}, scale_factor}

// {"type": "logical" | "physical", "x", "y"} and {"type", "width", "height"}; logical when no type is given.
struct PositionValue {
  bool physical = false;
  double x = 0, y = 0;
  static Result<PositionValue> from_arg(const json& v);
};
struct SizeValue {
  bool physical = false;
  double width = 0, height = 0;
  static Result<SizeValue> from_arg(const json& v);
};

// The options of a window a page opens: url (a document path with query),
// title, width, height, minWidth, minHeight, x, y (logical), center,
// decorations, resizable, maximizable, maximized, alwaysOnTop, skipTaskbar,
// transparent, focus, visible.
struct PageWindowOptions {
  WindowOptions options;
  static Result<PageWindowOptions> from_arg(const json& v);
};

// A page that names no document shows default_document.
Status create_page_window(const std::string& label, PageWindowOptions options, const std::string& default_document);

// The window a command acts on: the named one, or the caller's own.
Result<WebWindow*> target_window(const std::optional<std::string>& label, const std::string& caller);

PhysicalPosition outer_position(const QWidget& w);
PhysicalSize outer_size(const QWidget& w);
PhysicalPosition inner_position(const QWidget& w);
PhysicalSize inner_size(const QWidget& w);
double scale_factor(const QWidget& w);
void set_outer_position(QWidget& w, const PositionValue& p);
void set_inner_size(QWidget& w, const SizeValue& s);

void show_window(QWidget& w);
void unminimize_window(QWidget& w);
void focus_window(QWidget& w);
Status start_window_drag(QWidget& w);

MonitorInfo monitor_info(const QScreen& screen);
std::optional<MonitorInfo> current_monitor(const QWidget& w);
std::optional<MonitorInfo> primary_monitor();
std::vector<MonitorInfo> available_monitors();

}  // namespace lq
