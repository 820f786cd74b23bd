#include "framework/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "framework/base64.h"

namespace lq {

void write_clipboard_text(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

Status write_clipboard_image(const std::string& image) {
  const std::string prefix = "data:image/";
  const std::size_t comma = image.find(',');
  const bool base64 = comma != std::string::npos && image.rfind(";base64", comma) != std::string::npos;
  if (image.rfind(prefix, 0) != 0 || !base64) return Err("the image must be a Base64 data address of an image");
  auto bytes = from_base64(std::string_view(image).substr(comma + 1));
  QImage decoded;
  if (!bytes || !decoded.loadFromData(QByteArray::fromStdString(*bytes))) return Err("the image data could not be decoded");
  QGuiApplication::clipboard()->setImage(decoded);
  return ok_status();
}

}  // namespace lq
