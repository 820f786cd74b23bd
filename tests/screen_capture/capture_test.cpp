#include "screen_capture/capture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "temp_dir.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

struct FakeScreen {
  int width, height;
  std::optional<std::string> name;
  bool fails = false;
};

class FakeScreens : public ScreenList {
 public:
  explicit FakeScreens(std::vector<FakeScreen> s) : screens_(std::move(s)) {}
  std::size_t count() const override { return screens_.size(); }
  std::optional<std::string> name(std::size_t i) const override { return screens_[i].name; }
  std::pair<std::uint32_t, std::uint32_t> size(std::size_t i) const override {
    return {static_cast<std::uint32_t>(screens_[i].width), static_cast<std::uint32_t>(screens_[i].height)};
  }
  Result<QImage> grab(std::size_t i) const override {
    if (screens_[i].fails) return Err("the grab was refused");
    QImage image(screens_[i].width, screens_[i].height, QImage::Format_ARGB32);
    image.fill(Qt::green);
    return image;
  }

 private:
  std::vector<FakeScreen> screens_;
};

ScreenSource screens(std::vector<FakeScreen> s) {
  return [s] { return Result<std::unique_ptr<ScreenList>>(std::make_unique<FakeScreens>(s)); };
}

ScreenSource no_enumeration() {
  return [] { return Result<std::unique_ptr<ScreenList>>(Err("the display went away")); };
}

struct Data {
  test::TempDir dir;
  fs::path shots = dir.path / "shots";
  Data() { ::setenv("LUMARO_DATA_DIR", dir.path.c_str(), 1); }
  std::string log() const {
    std::ifstream in(dir.path / "sidekick-log.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(shots)) names.insert(e.path().filename().string());
    return names;
  }
  void old_shots(int n) const {
    fs::create_directories(shots);
    for (int i = 0; i < n; ++i) std::ofstream(shots / ("shot-10000000000" + std::to_string(10 + i) + ".jpg")) << "x";
  }
};

TEST(CaptureAll, WritesEveryScreenWithItsPreviewAndDragIcon) {
  Data data;
  auto shots = sidekick_capture_all("sidekick", screens({{1920, 1080, "DUMMY0"}, {1366, 768, std::nullopt}}));
  ASSERT_TRUE(shots) << shots.error();
  ASSERT_EQ(shots->size(), 2u);
  const Shot& a = (*shots)[0];
  const Shot& b = (*shots)[1];
  EXPECT_EQ(fs::path(a.path).filename(), "shot-" + std::to_string(a.at) + "-0.jpg");
  EXPECT_EQ(fs::path(b.path).filename(), "shot-" + std::to_string(b.at) + "-1.jpg");
  EXPECT_LE(a.at, b.at);
  EXPECT_EQ(QImage(QString::fromStdString(a.path)).size(), QSize(1920, 1080));
  EXPECT_EQ(QImage(QString::fromStdString(b.path)).size(), QSize(1366, 768));
  EXPECT_EQ(QImage(QString::fromStdString(*a.icon)).size(), QSize(160, 90));
  EXPECT_EQ(*a.icon, (data.shots / "drag-0.jpg").string());
  EXPECT_EQ(a.screen, 0u);
  EXPECT_EQ(a.screen_name, "DUMMY0");
  EXPECT_EQ(b.screen, 1u);
  EXPECT_FALSE(b.screen_name);
  EXPECT_NE(data.log().find("] capture all: requested (want-hidden=true, shielded=false)\n"), std::string::npos);
}

TEST(CaptureAll, AFailingScreenIsLoggedAndTheOthersGoOn) {
  Data data;
  auto shots = sidekick_capture_all(std::nullopt, screens({{40, 30, "A"}, {40, 30, "B", true}, {40, 30, "C"}}));
  ASSERT_TRUE(shots);
  ASSERT_EQ(shots->size(), 2u);
  EXPECT_EQ((*shots)[0].screen, 0u);
  EXPECT_EQ((*shots)[1].screen, 2u);
  EXPECT_NE(data.log().find("screen 2 could not be captured: the grab was refused"), std::string::npos);
}

TEST(CaptureAll, FailuresAnswerTheirTextsAndStillPrune) {
  struct Case {
    ScreenSource source;
    const char* error;
  };
  const Case cases[] = {
      {no_enumeration(), "could not list screens: the display went away"},
      {screens({}), "no screens were found"},
      {screens({{40, 30, "A", true}, {40, 30, "B", true}}), "no screen could be captured"},
  };
  for (const Case& c : cases) {
    Data data;
    data.old_shots(40);
    auto shots = sidekick_capture_all("sidekick", c.source);
    ASSERT_FALSE(shots);
    EXPECT_EQ(shots.error(), c.error);
    EXPECT_EQ(data.files().size(), 36u) << c.error;
  }
}

TEST(CaptureOne, IndexBeyondTheScreensIsNoLongerConnectedAndPrunes) {
  Data data;
  data.old_shots(40);
  fs::create_directories(data.shots);
  std::ofstream(data.shots / "drag-0.jpg") << "x";
  auto shot = sidekick_capture(5, "sidekick", screens({{40, 30, "A"}, {40, 30, "B"}}));
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error(), "screen 6 is no longer connected");
  EXPECT_EQ(data.files().size(), 37u);  // 36 shots and the drag icon
  EXPECT_NE(data.log().find("capture screen 5: requested (want-hidden=true, shielded=false)"), std::string::npos);
}

TEST(CaptureOne, WritesShotWithTheCaptureTime) {
  Data data;
  auto shot = sidekick_capture(1, std::nullopt, screens({{40, 30, "A"}, {64, 48, "B"}}));
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_EQ(fs::path(shot->path).filename(), "shot-" + std::to_string(shot->at) + ".jpg");
  EXPECT_EQ(shot->width, 64u);
  EXPECT_EQ(shot->screen, 1u);
  EXPECT_EQ(shot->screen_name, "B");
  EXPECT_TRUE(fs::exists(data.shots / "drag-1.jpg"));
}

TEST(ScreenList, NamesFallBackToTheirPositionAndCaptureScreenStoresNothing) {
  Data data;
  auto list = list_screens(screens({{1920, 1080, "HDMI-1"}, {1366, 768, std::nullopt}}));
  ASSERT_TRUE(list);
  EXPECT_EQ(json(*list).dump(),
            R"([{"index":0,"name":"HDMI-1","width":1920,"height":1080},{"index":1,"name":"Screen 2","width":1366,"height":768}])");
  EXPECT_EQ(list_screens(no_enumeration()).error(), "could not list screens: the display went away");

  auto url = capture_screen(0, screens({{40, 30, "A"}}));
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(capture_screen(1, screens({{40, 30, "A"}})).error(), "screen 2 is no longer connected");
  EXPECT_EQ(capture_screen(0, screens({{40, 30, "A", true}})).error(), "could not capture screen 1: the grab was refused");
  EXPECT_FALSE(fs::exists(data.shots));
  EXPECT_FALSE(fs::exists(data.dir.path / "sidekick-log.txt"));
}

}  // namespace
}  // namespace lq
