#include "screen_capture/shots_folder.h"

#include <unistd.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "data_folder/data_folder.h"
#include "framework/base64.h"
#include "framework/fs_files.h"
#include "framework/text.h"

namespace lq {

namespace {

namespace stdfs = std::filesystem;

json optional_json(const auto& value) { return value ? json(*value) : json(nullptr); }

// Single-precision product truncated toward zero into the unsigned 32-bit range.
std::uint32_t truncate_u32(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint64_t> parse_u64(const std::string& piece) {
  std::string_view digits = piece;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string path_text(const stdfs::path& p) { return text::lossy(p.string()); }

// Regular files of the folder (links followed), entries that cannot be read passed over.
Result<std::vector<std::string>> regular_files(const std::string& folder) {
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return Err(ec.message());
  std::vector<std::string> names;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code status_error;
    if (it->is_regular_file(status_error)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Decoded by the format the extension names.
Result<QImage> decode_file(const std::string& path) {
  const QString file = QString::fromStdString(path);
  QImageReader reader(file, QFileInfo(file).suffix().toLower().toLatin1());
  reader.setDecideFormatFromContent(false);
  QImage image = reader.read();
  if (image.isNull()) return Err(reader.errorString().toStdString());
  return image;
}

bool lies_inside(const stdfs::path& file, const stdfs::path& folder) {
  auto f = file.begin();
  for (const auto& part : folder) {
    if (f == file.end() || *f != part) return false;
    ++f;
  }
  return true;
}

std::optional<Shot> shot_from_file(const std::string& folder, const std::string& name) {
  const stdfs::path path = stdfs::path(folder) / name;
  auto image = decode_file(path.string());
  if (!image) return std::nullopt;
  auto thumb = preview_data_url(*image);
  if (!thumb) return std::nullopt;
  return Shot{path_text(path), *thumb, std::nullopt, static_cast<std::uint32_t>(image->width()),
              static_cast<std::uint32_t>(image->height()), capture_time_of(name), std::nullopt, std::nullopt};
}

}  // namespace

void to_json(json& j, const Shot& s) {
  j = json{{"path", s.path},     {"thumb", s.thumb}, {"icon", optional_json(s.icon)},
           {"width", s.width},   {"height", s.height}, {"at", s.at},
           {"screen", optional_json(s.screen)}, {"screen_name", optional_json(s.screen_name)}};
}

std::string shots_folder() {
  const std::string folder = (stdfs::path(resolve_data_dir()) / "shots").string();
  (void)fs::make_dirs(folder);
  return folder;
}

std::string single_shot_name(std::uint64_t at) { return "shot-" + std::to_string(at) + ".jpg"; }
std::string screen_shot_name(std::uint64_t at, std::uint64_t index) {
  return "shot-" + std::to_string(at) + "-" + std::to_string(index) + ".jpg";
}
std::string drag_icon_name(std::uint64_t index) { return "drag-" + std::to_string(index) + ".jpg"; }

std::uint64_t capture_time_of(const std::string& file_name) {
  std::string stem = file_name;
  if (auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
  const auto first = stem.find('-');
  if (first == std::string::npos) return 0;
  const auto second = stem.find('-', first + 1);
  return parse_u64(stem.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1))
      .value_or(0);
}

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t side) {
  const std::uint32_t w = std::max<std::uint32_t>(width, 1), h = std::max<std::uint32_t>(height, 1);
  const float factor = std::min(1.0f, static_cast<float>(side) / static_cast<float>(std::max(w, h)));
  const std::uint32_t box_w = truncate_u32(static_cast<float>(w) * factor);
  const std::uint32_t box_h = truncate_u32(static_cast<float>(h) * factor);
  const double ratio = std::min(static_cast<double>(box_w) / w, static_cast<double>(box_h) / h);
  auto scaled = [ratio](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * ratio)));
  };
  return {scaled(w), scaled(h)};
}

QImage shrink_to_fit(const QImage& image, std::uint32_t side) {
  const auto [w, h] = fitted_size(static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height()), side);
  if (static_cast<int>(w) == image.width() && static_cast<int>(h) == image.height()) return image;
  return image.scaled(static_cast<int>(w), static_cast<int>(h), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

Result<std::string> encode_screenshot(const QImage& image, int quality) {
  // RGB888 takes the colour channels as they are: alpha is dropped, not blended.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  if (rgb.isNull() || !writer.write(rgb)) {
    const std::string reason = rgb.isNull() ? "the image is empty" : writer.errorString().toStdString();
    return Err("could not encode the screenshot: " + reason);
  }
  return bytes.toStdString();
}

std::string jpeg_data_url(const std::string& jpeg) { return "data:image/jpeg;base64," + to_base64(jpeg); }

Result<std::string> preview_data_url(const QImage& image) {
  auto jpeg = encode_screenshot(shrink_to_fit(image, kPreviewSide), kPreviewQuality);
  if (!jpeg) return Err(jpeg.error());
  return jpeg_data_url(*jpeg);
}

std::optional<std::string> write_drag_icon(const QImage& image, std::uint64_t index) {
  auto jpeg = encode_screenshot(shrink_to_fit(image, kDragIconSide), kDragIconQuality);
  if (!jpeg) return std::nullopt;
  const stdfs::path path = stdfs::path(shots_folder()) / drag_icon_name(index);
  if (!fs::write_atomic(path, *jpeg)) return std::nullopt;
  return path_text(path);
}

void prune_shots() {
  const std::string folder = shots_folder();
  auto names = regular_files(folder);
  if (!names) return;
  std::vector<std::string> shots;
  for (const auto& name : *names) {
    if (name.starts_with("shot-") && text::is_valid_utf8(name)) shots.push_back(name);
  }
  if (shots.size() <= kShotsKept) return;
  for (std::size_t i = 0; i < shots.size() - kShotsKept; ++i) {
    ::unlink((stdfs::path(folder) / shots[i]).c_str());  // a failure is passed over
  }
}

Result<std::vector<Shot>> list_shots() {
  const std::string folder = shots_folder();
  auto names = regular_files(folder);
  if (!names) return Err("could not read the shots folder: " + names.error());
  std::vector<Shot> shots;
  const std::size_t count = std::min(names->size(), kShotsKept);
  // A candidate that gives no record is not replaced by an older one.
  for (std::size_t i = 0; i < count; ++i) {
    if (auto shot = shot_from_file(folder, (*names)[names->size() - 1 - i])) shots.push_back(std::move(*shot));
  }
  return shots;
}

Status delete_shot(const std::string& path) {
  std::error_code ec;
  const stdfs::path file = stdfs::canonical(path, ec);
  if (ec) return Err("no such screenshot: " + ec.message());
  const stdfs::path folder = stdfs::canonical(shots_folder(), ec);
  if (ec) return Err("no shots folder: " + ec.message());
  if (!lies_inside(file, folder)) return Err("that file is not one of the screenshots");
  // unlink never removes a folder, the shots folder itself included.
  if (::unlink(file.c_str()) != 0) return Err(std::string("could not delete it: ") + std::strerror(errno));
  return ok_status();
}

Result<std::string> read_shot_preview(const std::string& path, std::uint32_t max) {
  const std::string folder_path = shots_folder();
  std::error_code file_error, folder_error;
  const stdfs::path file = stdfs::canonical(path, file_error);
  const stdfs::path folder = stdfs::canonical(folder_path, folder_error);
  if (file_error || folder_error || !lies_inside(file, folder)) return Err("that file is not one of the captures");
  // The path that was checked is the one opened: a link swapped in after the
  // check cannot lead outside the folder.
  auto image = decode_file(file.string());
  if (!image) return Err("could not open the capture: " + image.error());
  auto jpeg = encode_screenshot(shrink_to_fit(*image, std::max<std::uint32_t>(max, 1)), kStoredPreviewQuality);
  if (!jpeg) return Err(jpeg.error());
  return jpeg_data_url(*jpeg);
}

}  // namespace lq
