#include "framework/window_control.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "framework/record_read.h"

namespace lq {

namespace {

// Qt keeps a screen's top-left corner in physical pixels and scales what lies
// beyond it, so a point converts relative to its screen's origin.
QPointF origin_of(const QScreen& s) { return QPointF(s.geometry().topLeft()); }

PhysicalPosition to_physical(const QPoint& logical, const QScreen* s) {
  if (!s) return {logical.x(), logical.y()};
  const QPointF o = origin_of(*s);
  const QPointF p = o + (QPointF(logical) - o) * s->devicePixelRatio();
  return {static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y()))};
}

PhysicalSize to_physical(const QSize& logical, const QScreen* s) {
  const double f = s ? s->devicePixelRatio() : 1.0;
  return {static_cast<int>(std::lround(logical.width() * f)), static_cast<int>(std::lround(logical.height() * f))};
}

QRectF physical_geometry(const QScreen& s) {
  return QRectF(origin_of(s), QSizeF(s.geometry().size()) * s.devicePixelRatio());
}

// The screen a physical point lies on, else the fallback.
const QScreen* screen_at_physical(const QPointF& p, const QScreen* fallback) {
  for (const QScreen* s : QGuiApplication::screens()) {
    if (physical_geometry(*s).contains(p)) return s;
  }
  return fallback;
}

bool is_valid_label(const std::string& label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '/' || c == ':';
  });
}

Result<bool> read_unit(const json& v) {
  std::string type = "logical";
  if (auto s = fields::read(v, "type", type); !s) return Err(s.error());
  if (type != "logical" && type != "physical") {
    return Err("invalid value: " + json(type).dump() + ", expected \"logical\" or \"physical\" at `type`");
  }
  return type == "physical";
}

}  // namespace

void to_json(json& j, const PhysicalPosition& p) { j = json{{"x", p.x}, {"y", p.y}}; }
void to_json(json& j, const PhysicalSize& s) { j = json{{"width", s.width}, {"height", s.height}}; }

void to_json(json& j, const MonitorInfo& m) {
  j = json{{"name", m.name},
           {"position", m.position},
           {"size", m.size},
           {"work_area", {{"position", m.work_area_position}, {"size", m.work_area_size}}},
           {"scale_factor", m.scale_factor}};
}

Result<PositionValue> PositionValue::from_arg(const json& v) {
  PositionValue p;
  if (auto s = fields::first_error({fields::expect_object(v), fields::require(v, "x"), fields::require(v, "y")}); !s) {
    return Err(s.error());
  }
  auto unit = read_unit(v);
  if (!unit) return Err(unit.error());
  p.physical = *unit;
  if (auto s = fields::first_error({fields::read(v, "x", p.x), fields::read(v, "y", p.y)}); !s) return Err(s.error());
  return p;
}

Result<SizeValue> SizeValue::from_arg(const json& v) {
  SizeValue z;
  if (auto s = fields::first_error({fields::expect_object(v), fields::require(v, "width"), fields::require(v, "height")});
      !s) {
    return Err(s.error());
  }
  auto unit = read_unit(v);
  if (!unit) return Err(unit.error());
  z.physical = *unit;
  if (auto s = fields::first_error({fields::read(v, "width", z.width), fields::read(v, "height", z.height)}); !s) {
    return Err(s.error());
  }
  if (z.width < 1 || z.height < 1) return Err("a window size must be at least 1 x 1");
  return z;
}

Result<PageWindowOptions> PageWindowOptions::from_arg(const json& v) {
  if (auto s = fields::expect_object(v); !s) return Err(s.error());
  WindowOptions o;
  auto read = fields::first_error({
      fields::read(v, "url", o.url),
      fields::read(v, "title", o.title),
      fields::read(v, "width", o.width),
      fields::read(v, "height", o.height),
      fields::read(v, "minWidth", o.min_width),
      fields::read(v, "minHeight", o.min_height),
      fields::read(v, "x", o.x),
      fields::read(v, "y", o.y),
      fields::read(v, "center", o.center),
      fields::read(v, "decorations", o.decorations),
      fields::read(v, "resizable", o.resizable),
      fields::read(v, "maximizable", o.maximizable),
      fields::read(v, "maximized", o.maximized),
      fields::read(v, "alwaysOnTop", o.always_on_top),
      fields::read(v, "skipTaskbar", o.skip_taskbar),
      fields::read(v, "transparent", o.transparent),
      fields::read(v, "focus", o.focus),
      fields::read(v, "visible", o.visible),
  });
  if (!read) return Err(read.error());
  if (!o.url.empty() && (o.url[0] != '/' || o.url.rfind("//", 0) == 0)) {
    return Err("a window shows one of the program's documents: give a path such as /sidekick.html, not " + o.url);
  }
  if (o.width < 1 || o.height < 1) return Err("a window size must be at least 1 x 1");
  if (o.x.has_value() != o.y.has_value()) return Err("give both x and y, or neither");
  return PageWindowOptions{std::move(o)};
}

Status create_page_window(const std::string& label, PageWindowOptions page, const std::string& default_document) {
  if (!is_valid_label(label)) return Err("invalid window label " + json(label).dump());
  page.options.label = label;
  if (page.options.url.empty()) page.options.url = default_document;
  auto created = WindowRegistry::instance().create(page.options);
  if (!created) return Err(created.error());
  return ok_status();
}

Result<WebWindow*> target_window(const std::optional<std::string>& label, const std::string& caller) {
  const std::string& name = label.value_or(caller);
  WebWindow* w = WindowRegistry::instance().find(name);
  if (!w) return Err("window not found: " + name);
  return w;
}

PhysicalPosition outer_position(const QWidget& w) { return to_physical(w.frameGeometry().topLeft(), w.screen()); }
PhysicalSize outer_size(const QWidget& w) { return to_physical(w.frameGeometry().size(), w.screen()); }
PhysicalPosition inner_position(const QWidget& w) { return to_physical(w.geometry().topLeft(), w.screen()); }
PhysicalSize inner_size(const QWidget& w) { return to_physical(w.size(), w.screen()); }
double scale_factor(const QWidget& w) { return w.screen() ? w.screen()->devicePixelRatio() : 1.0; }

void set_outer_position(QWidget& w, const PositionValue& p) {
  QPointF logical(p.x, p.y);
  if (p.physical) {
    if (const QScreen* s = screen_at_physical(logical, w.screen())) {
      const QPointF o = origin_of(*s);
      logical = o + (logical - o) / s->devicePixelRatio();
    }
  }
  w.move(static_cast<int>(std::lround(logical.x())), static_cast<int>(std::lround(logical.y())));
}

void set_inner_size(QWidget& w, const SizeValue& z) {
  const double f = z.physical ? scale_factor(w) : 1.0;
  const QSize size(static_cast<int>(std::lround(z.width / f)), static_cast<int>(std::lround(z.height / f)));
  // A window the user may not resize still takes the size its page sets.
  if (w.minimumSize() == w.maximumSize()) {
    w.setFixedSize(size);
  } else {
    w.resize(size);
  }
}

void show_window(QWidget& w) { w.show(); }

void unminimize_window(QWidget& w) { w.setWindowState(w.windowState() & ~Qt::WindowMinimized); }

void focus_window(QWidget& w) {
  w.raise();
  w.activateWindow();
}

Status start_window_drag(QWidget& w) {
  QWindow* handle = w.windowHandle();
  if (!handle || !handle->startSystemMove()) return Err("the window system did not start moving the window");
  return ok_status();
}

MonitorInfo monitor_info(const QScreen& s) {
  MonitorInfo m;
  m.name = s.name().toStdString();
  m.position = to_physical(s.geometry().topLeft(), &s);
  m.size = to_physical(s.geometry().size(), &s);
  m.work_area_position = to_physical(s.availableGeometry().topLeft(), &s);
  m.work_area_size = to_physical(s.availableGeometry().size(), &s);
  m.scale_factor = s.devicePixelRatio();
  return m;
}

std::optional<MonitorInfo> current_monitor(const QWidget& w) {
  if (!w.screen()) return std::nullopt;
  return monitor_info(*w.screen());
}

std::optional<MonitorInfo> primary_monitor() {
  const QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return std::nullopt;
  return monitor_info(*s);
}

std::vector<MonitorInfo> available_monitors() {
  std::vector<MonitorInfo> out;
  for (const QScreen* s : QGuiApplication::screens()) out.push_back(monitor_info(*s));
  return out;
}

}  // namespace lq
