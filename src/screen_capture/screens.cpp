#include "screen_capture/screens.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

namespace lq {

namespace {

class QtScreens : public ScreenList {
 public:
  explicit QtScreens(QList<QScreen*> screens) {
    for (QScreen* s : screens) screens_.push_back(s);
  }
  std::size_t count() const override { return screens_.size(); }
  std::optional<std::string> name(std::size_t i) const override {
    if (!screens_[i] || screens_[i]->name().isEmpty()) return std::nullopt;
    return screens_[i]->name().toStdString();
  }
  std::pair<std::uint32_t, std::uint32_t> size(std::size_t i) const override {
    if (!screens_[i]) return {0, 0};
    const QSize s = screens_[i]->geometry().size() * screens_[i]->devicePixelRatio();
    return {static_cast<std::uint32_t>(s.width()), static_cast<std::uint32_t>(s.height())};
  }
  Result<QImage> grab(std::size_t i) const override {
    QScreen* screen = screens_[i];
    if (!screen) return Err("the screen was disconnected");
    // Window 0 is the whole screen; the grab is at the screen's own pixel size.
    const QPixmap pixmap = screen->grabWindow(0);
    if (pixmap.isNull()) return Err("the window system gave no picture of " + screen->name().toStdString());
    return pixmap.toImage();
  }

 private:
  std::vector<QPointer<QScreen>> screens_;
};

}  // namespace

void to_json(json& j, const ScreenInfo& s) {
  j = json{{"index", s.index}, {"name", s.name}, {"width", s.width}, {"height", s.height}};
}

Result<std::unique_ptr<ScreenList>> enumerate_screens() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return Err("there is no display");
  return std::unique_ptr<ScreenList>(std::make_unique<QtScreens>(QGuiApplication::screens()));
}

}  // namespace lq
