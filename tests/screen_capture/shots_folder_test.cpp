#include "screen_capture/shots_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QBuffer>
#include <QImage>
#include <filesystem>
#include <fstream>

#include "framework/base64.h"
#include "temp_dir.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

QImage solid(int w, int h, QColor colour = Qt::red) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

void write_jpeg(const fs::path& p, const QImage& image) {
  auto bytes = encode_screenshot(image, 85);
  ASSERT_TRUE(bytes);
  std::ofstream(p, std::ios::binary) << *bytes;
}

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

QImage decode_data_url(const std::string& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_TRUE(url.starts_with(prefix));
  auto bytes = from_base64(url.substr(prefix.size()));
  EXPECT_TRUE(bytes);
  return QImage::fromData(QByteArray::fromStdString(bytes.value_or("")), "JPEG");
}

struct DataFolder {
  test::TempDir dir;
  fs::path shots = dir.path / "shots";
  DataFolder() { ::setenv("LUMARO_DATA_DIR", dir.path.c_str(), 1); }
};

TEST(ShrinkToFit, SizesTruncateInSinglePrecision) {
  struct Case {
    std::uint32_t w, h, side, want_w, want_h;
  };
  const Case cases[] = {
      {1920, 1080, 420, 420, 236}, {1366, 768, 420, 419, 236}, {1920, 1080, 160, 160, 90},
      {1920, 1080, 1000, 999, 562}, {1920, 1080, 4000, 1920, 1080}, {1920, 1080, 0, 1, 1},
      {0, 0, 420, 1, 1},            {1080, 1920, 420, 236, 420},    {1366, 768, 160, 158, 89},
  };
  for (const Case& c : cases) {
    const auto [w, h] = fitted_size(c.w, c.h, c.side);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " into " << c.side;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " into " << c.side;
  }
  const QImage small = shrink_to_fit(solid(1366, 768), 420);
  EXPECT_EQ(small.size(), QSize(419, 236));
}

TEST(EncodeScreenshot, DropsAlphaWithoutBlending) {
  // Fully transparent pure blue stays blue, not black or white.
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(qRgba(0, 0, 255, 0));
  auto jpeg = encode_screenshot(image, 85);
  ASSERT_TRUE(jpeg);
  const QImage back = QImage::fromData(QByteArray::fromStdString(*jpeg), "JPEG");
  EXPECT_GT(qBlue(back.pixel(4, 4)), 200);
  EXPECT_LT(qRed(back.pixel(4, 4)), 40);
  EXPECT_TRUE(jpeg_data_url("ab").starts_with("data:image/jpeg;base64,YWI="));
}

TEST(CaptureTime, ComesFromTheFileName) {
  struct Case {
    const char* name;
    std::uint64_t at;
  };
  const Case cases[] = {{"shot-1700000000123.jpg", 1700000000123}, {"shot-1700000000123-1.jpg", 1700000000123},
                        {"drag-0.jpg", 0},      {"shot-abc.jpg", 0},   {"shot-+42.jpg", 42},
                        {"shot-.jpg", 0},       {"shot", 0},           {"shot-99999999999999999999.jpg", 0},
                        {"shot-12.tar.gz", 0}};
  for (const Case& c : cases) EXPECT_EQ(capture_time_of(c.name), c.at) << c.name;
  EXPECT_EQ(capture_time_of("shot-12.tar"), 12u);
}

TEST(ShotRecord, WritesEveryKeyInOrderWithNulls) {
  const json j = Shot{"/s/shot-1.jpg", "data:", std::nullopt, 2, 3, 1, std::nullopt, std::nullopt};
  EXPECT_EQ(j.dump(),
            R"({"path":"/s/shot-1.jpg","thumb":"data:","icon":null,"width":2,"height":3,"at":1,"screen":null,"screen_name":null})");
  const json full = Shot{"p", "t", "i", 2, 3, 4, 1, "HDMI-1"};
  EXPECT_EQ(full["screen"], 1);
  EXPECT_EQ(full["screen_name"], "HDMI-1");
}

TEST(PruneShots, KeepsTheNewest36ShotsAndNothingElseIsTouched) {
  DataFolder data;
  fs::create_directories(data.shots);
  for (int i = 0; i < 40; ++i) touch(data.shots / ("shot-17000000000" + std::to_string(10 + i) + ".jpg"));
  for (const char* other : {"drag-0.jpg", "drag-1.jpg", "drag-2.jpg", "notes.txt", "a-shot-1.jpg"}) touch(data.shots / other);
  fs::create_directories(data.shots / "shot-folder");
  prune_shots();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(data.shots / ("shot-17000000000" + std::to_string(10 + i) + ".jpg")));
  for (int i = 4; i < 40; ++i) EXPECT_TRUE(fs::exists(data.shots / ("shot-17000000000" + std::to_string(10 + i) + ".jpg")));
  for (const char* other : {"drag-0.jpg", "drag-1.jpg", "drag-2.jpg", "notes.txt", "a-shot-1.jpg", "shot-folder"}) {
    EXPECT_TRUE(fs::exists(data.shots / other)) << other;
  }
}

TEST(ListShots, NewestFirstWithDragIconsAndFailuresLeftOut) {
  DataFolder data;
  auto first = list_shots();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->empty());
  EXPECT_TRUE(fs::is_directory(data.shots));  // the first listing creates it

  for (int i = 0; i < 3; ++i) write_jpeg(data.shots / ("shot-170000000001" + std::to_string(i) + "-0.jpg"), solid(1366, 768));
  write_jpeg(data.shots / "drag-0.jpg", solid(160, 90));
  write_jpeg(data.shots / "drag-1.jpg", solid(160, 90));
  touch(data.shots / "shot-1700000000019.jpg");  // newest, not an image: dropped, not replaced
  auto shots = list_shots();
  ASSERT_TRUE(shots);
  ASSERT_EQ(shots->size(), 5u);
  EXPECT_EQ((*shots)[0].at, 1700000000012u);
  EXPECT_EQ((*shots)[0].path, (data.shots / "shot-1700000000012-0.jpg").string());
  EXPECT_EQ((*shots)[0].width, 1366u);
  EXPECT_FALSE((*shots)[0].screen);
  EXPECT_FALSE((*shots)[0].icon);
  EXPECT_EQ(decode_data_url((*shots)[0].thumb).size(), QSize(419, 236));
  EXPECT_EQ((*shots)[3].path, (data.shots / "drag-1.jpg").string());
  EXPECT_EQ((*shots)[4].at, 0u);
  EXPECT_EQ((*shots)[4].width, 160u);
}

TEST(ListShots, ExaminesOnlyThe36NewestCandidates) {
  DataFolder data;
  fs::create_directories(data.shots);
  for (int i = 0; i < 38; ++i) write_jpeg(data.shots / ("shot-17000000000" + std::to_string(10 + i) + ".jpg"), solid(4, 4));
  touch(data.shots / "shot-1700000000098.jpg");
  touch(data.shots / "shot-1700000000099.jpg");
  auto shots = list_shots();
  ASSERT_TRUE(shots);
  EXPECT_EQ(shots->size(), 34u);
}

struct PathCase {
  const char* what;
  std::function<std::string(const DataFolder&)> path;
  const char* preview_error;  // prefix
  const char* delete_error;   // prefix
};

TEST(ShotPaths, PreviewAndDeleteOnlyReachFilesInsideTheFolder) {
  const PathCase cases[] = {
      {"a parent-folder step", [](const DataFolder& d) { return (d.shots / ".." / "outside.jpg").string(); },
       "that file is not one of the captures", "that file is not one of the screenshots"},
      {"a link to a file outside", [](const DataFolder& d) { return (d.shots / "link.jpg").string(); },
       "that file is not one of the captures", "that file is not one of the screenshots"},
      {"a missing file", [](const DataFolder& d) { return (d.shots / "shot-1.jpg").string(); },
       "that file is not one of the captures", "no such screenshot: "},
      {"the folder itself", [](const DataFolder& d) { return d.shots.string(); }, "could not open the capture: ",
       "could not delete it: "},
  };
  for (const PathCase& c : cases) {
    DataFolder data;
    fs::create_directories(data.shots);
    write_jpeg(data.dir.path / "outside.jpg", solid(10, 10));
    fs::create_symlink(data.dir.path / "outside.jpg", data.shots / "link.jpg");
    auto preview = read_shot_preview(c.path(data), 100);
    ASSERT_FALSE(preview) << c.what;
    EXPECT_TRUE(preview.error().starts_with(c.preview_error)) << c.what << ": " << preview.error();
    auto deleted = delete_shot(c.path(data));
    ASSERT_FALSE(deleted) << c.what;
    EXPECT_TRUE(deleted.error().starts_with(c.delete_error)) << c.what << ": " << deleted.error();
    EXPECT_TRUE(fs::exists(data.dir.path / "outside.jpg")) << c.what;
    EXPECT_TRUE(fs::is_directory(data.shots)) << c.what;
    EXPECT_FALSE(fs::exists(data.shots / "shot-1.jpg")) << c.what;
  }
}

TEST(ShotPaths, DeleteOfAMissingFileCreatesNoFolder) {
  DataFolder data;
  auto deleted = delete_shot((data.shots / "shot-1.jpg").string());
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().starts_with("no such screenshot: ")) << deleted.error();
  EXPECT_FALSE(fs::exists(data.shots));
}

TEST(ReadShotPreview, ScalesToTheAskedSide) {
  DataFolder data;
  fs::create_directories(data.shots);
  write_jpeg(data.shots / "shot-1.jpg", solid(1920, 1080));
  for (auto [max, size] : {std::pair{1000u, QSize(999, 562)}, {4000u, QSize(1920, 1080)}, {0u, QSize(1, 1)}}) {
    auto url = read_shot_preview((data.shots / "shot-1.jpg").string(), max);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(decode_data_url(*url).size(), size) << max;
  }
  // A file inside reached through a link inside stays readable; deletion removes the link's target.
  ASSERT_TRUE(delete_shot((data.shots / "shot-1.jpg").string()));
  EXPECT_FALSE(fs::exists(data.shots / "shot-1.jpg"));
}

TEST(DragIcon, UnwritableFolderGivesNoIcon) {
  DataFolder data;
  touch(data.dir.path / "shots");  // a file where the folder should be
  EXPECT_FALSE(write_drag_icon(solid(1920, 1080), 0));
  fs::remove(data.dir.path / "shots");
  auto icon = write_drag_icon(solid(1920, 1080), 2);
  ASSERT_TRUE(icon);
  EXPECT_EQ(*icon, (data.shots / "drag-2.jpg").string());
  EXPECT_EQ(QImage(QString::fromStdString(*icon)).size(), QSize(160, 90));
}

}  // namespace
}  // namespace lq
