// The shots folder: where captures are stored, which files count as shots,
// the images made from a captured screen, pruning to the newest 36, and the
// listing, preview and deletion of stored shots.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

inline constexpr std::size_t kShotsKept = 36;
inline constexpr int kShotQuality = 85, kPreviewQuality = 70, kDragIconQuality = 80, kStoredPreviewQuality = 82;
inline constexpr std::uint32_t kPreviewSide = 420, kDragIconSide = 160;

// One capture as the interface sees it; every key is always written.
struct Shot {
  std::string path;
  std::string thumb;
  std::optional<std::string> icon;
  std::uint32_t width = 0, height = 0;
  std::uint64_t at = 0;
  std::optional<std::uint64_t> screen;
  std::optional<std::string> screen_name;
};
void to_json(json& j, const Shot& s);

// The folder `shots` in the data folder, created first when missing (a
// failure to create it is left to the operation that uses it).
std::string shots_folder();

// "shot-{at}.jpg", "shot-{at}-{index}.jpg", "drag-{index}.jpg".
std::string single_shot_name(std::uint64_t at);
std::string screen_shot_name(std::uint64_t at, std::uint64_t index);
std::string drag_icon_name(std::uint64_t index);

// The capture time a file name carries (the text between its first and
// second hyphen, extension dropped); 0 when there is none.
std::uint64_t capture_time_of(const std::string& file_name);

// The size shrink_to_fit gives, computed in single precision as the stored
// shots always were (1366 x 768 into 420 gives 419 x 236).
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t side);
// The image no larger than side on its longest side, by area averaging; never enlarged.
QImage shrink_to_fit(const QImage& image, std::uint32_t side);

// JPEG bytes of the image as 8-bit RGB (alpha dropped, not blended).
Result<std::string> encode_screenshot(const QImage& image, int quality);
std::string jpeg_data_url(const std::string& jpeg);
Result<std::string> preview_data_url(const QImage& image);
// Writes drag-{index}.jpg and gives its path; nothing when that fails.
std::optional<std::string> write_drag_icon(const QImage& image, std::uint64_t index);

// Deletes all but the newest kShotsKept shots ("shot-" files); never fails.
void prune_shots();

// The commands.
Result<std::vector<Shot>> list_shots();
Status delete_shot(const std::string& path);
Result<std::string> read_shot_preview(const std::string& path, std::uint32_t max);

}  // namespace lq
