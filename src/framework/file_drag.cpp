#include "framework/file_drag.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QWidget>
#include <QUrl>
#include <filesystem>

namespace lq {

namespace {

// The icon is shown at most this large, in logical pixels.
constexpr int kIconSide = 128;

}  // namespace

Result<std::string> drag_files_out(QWidget* source, const std::vector<std::string>& paths, const std::string& icon) {
  if (!source) return Err("the calling window is gone");
  if (paths.empty()) return Err("nothing to drag: give at least one file");
  QList<QUrl> urls;
  for (const auto& p : paths) {
    std::error_code ec;
    if (!std::filesystem::path(p).is_absolute() || !std::filesystem::is_regular_file(p, ec)) {
      return Err("not a file: " + p);
    }
    urls << QUrl::fromLocalFile(QString::fromStdString(p));
  }
  QPixmap pixmap(QString::fromStdString(icon));
  if (pixmap.isNull()) return Err("the drag icon could not be read: " + icon);
  auto* data = new QMimeData;
  data->setUrls(urls);
  auto* drag = new QDrag(source);
  drag->setMimeData(data);
  drag->setPixmap(pixmap.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  const Qt::DropAction done = drag->exec(Qt::CopyAction);
  return std::string(done == Qt::IgnoreAction ? "cancelled" : "dropped");
}

}  // namespace lq
