#include <gtest/gtest.h>

#include "framework/window_control.h"

namespace lq {
namespace {

TEST(PageWindowOptions, ReadsTheOptionsAPageGives) {
  auto read = PageWindowOptions::from_arg(json::parse(R"({
      "url": "/sidekick.html?shot=%2Ftmp%2Fa.jpg&name=HDMI-1", "title": "Quarn Capture",
      "width": 262, "height": 74, "minWidth": 36, "minHeight": 74, "x": 10, "y": -20,
      "decorations": false, "resizable": false, "maximizable": false, "alwaysOnTop": true,
      "skipTaskbar": true, "focus": false, "dragDropEnabled": false})"));
  ASSERT_TRUE(read.ok()) << read.error();
  const WindowOptions& o = read->options;
  EXPECT_EQ(o.url, "/sidekick.html?shot=%2Ftmp%2Fa.jpg&name=HDMI-1");
  EXPECT_EQ(std::make_pair(o.width, o.height), std::make_pair(262, 74));
  EXPECT_EQ(std::make_pair(*o.x, *o.y), std::make_pair(10, -20));
  EXPECT_EQ(*o.min_width, 36);
  EXPECT_FALSE(o.decorations || o.resizable || o.maximizable || o.focus);
  EXPECT_TRUE(o.always_on_top && o.skip_taskbar && o.visible);

  auto defaults = PageWindowOptions::from_arg(json::object());
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->options.url, "");  // the default document is filled in at creation
  EXPECT_FALSE(defaults->options.x.has_value());
}

TEST(PageWindowOptions, RefusesWhatNoWindowCanBe) {
  struct Case {
    const char* options;
    const char* error_part;
  };
  for (const Case& c : {
           Case{R"({"url": "https://example.com/"})", "one of the program's documents"},
           Case{R"({"url": "//example.com/x"})", "one of the program's documents"},
           Case{R"({"url": "sidekick.html"})", "one of the program's documents"},
           Case{R"({"x": 10})", "both x and y"},
           Case{R"({"width": 0})", "at least 1 x 1"},
           Case{R"({"width": "wide"})", "expected a number at `width`"},
           Case{R"({"visible": 1})", "expected a boolean at `visible`"},
           Case{R"([])", "expected a map"},
       }) {
    auto read = PageWindowOptions::from_arg(json::parse(c.options));
    ASSERT_FALSE(read.ok()) << c.options;
    EXPECT_NE(read.error().find(c.error_part), std::string::npos) << c.options << " -> " << read.error();
  }
}

TEST(SizeAndPositionValues, TakeEitherUnit) {
  auto physical = SizeValue::from_arg(json::parse(R"({"type": "physical", "width": 393, "height": 111})"));
  ASSERT_TRUE(physical.ok());
  EXPECT_TRUE(physical->physical);
  auto logical = PositionValue::from_arg(json::parse(R"({"x": -1280.5, "y": 0})"));
  ASSERT_TRUE(logical.ok());
  EXPECT_FALSE(logical->physical);
  EXPECT_DOUBLE_EQ(logical->x, -1280.5);
  EXPECT_FALSE(SizeValue::from_arg(json::parse(R"({"type": "inches", "width": 1, "height": 1})")).ok());
  EXPECT_FALSE(PositionValue::from_arg(json::parse(R"({"x": 1})")).ok());
}

}  // namespace
}  // namespace lq
