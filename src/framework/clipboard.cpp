#include "framework/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

namespace lq {

void write_clipboard_text(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

Status write_clipboard_image(const std::string& image) {
  const std::string prefix = "data:image/";
  const std::size_t comma = image.find(',');
  const bool base64 = comma != std::string::npos && image.rfind(";base64", comma) != std::string::npos;
  if (image.rfind(prefix, 0) != 0 || !base64) return Err("the image must be a Base64 data address of an image");
  auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(image.substr(comma + 1)),
                                              QByteArray::AbortOnBase64DecodingErrors);
  QImage decoded;
  if (!bytes || !decoded.loadFromData(*bytes)) return Err("the image data could not be decoded");
  QGuiApplication::clipboard()->setImage(decoded);
  return ok_status();
}

}  // namespace lq
