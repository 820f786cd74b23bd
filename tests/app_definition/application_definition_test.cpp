#include "app_definition/application_definition.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(ApplicationDefinition, DescribesTheProgramAndItsMainWindow) {
  auto d = build_application_definition(embedded_documents(), {}, std::nullopt);
  EXPECT_EQ(d.identifier, "com.tovel.lumaroquarn.beta");
  EXPECT_EQ(d.package.product_name, "Lumaro Quarn Desktop (Beta)");
  EXPECT_EQ(d.package.version.text(), "0.1.918");
  EXPECT_EQ(d.package.description.size(), 50u);
  ASSERT_EQ(d.windows.size(), 1u);
  const WindowOptions* main = d.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "/index.html");
  EXPECT_EQ(main->title, "Lumaro Quarn Desktop (Beta)");
  EXPECT_EQ(std::make_pair(main->width, main->height), std::make_pair(1100, 760));
  EXPECT_EQ(std::make_pair(*main->min_width, *main->min_height), std::make_pair(720, 520));
  EXPECT_TRUE(main->maximized);
  EXPECT_EQ(d.window("sidekick"), nullptr);
  EXPECT_EQ(d.default_icon.size(), 1024u);
  EXPECT_EQ(d.facility_settings["deep-link"].dump(), R"({"desktop":{"schemes":["lumaroquarn"]}})");
  EXPECT_EQ(d.facility_settings["updater"]["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(d.facility_settings["updater"]["windows"]["installMode"], "passive");
}

TEST(SemanticVersion, RefusesMalformedVersions) {
  for (const char* bad : {"0.1", "0.1.918.1", "01.2.3", "a.b.c", ""}) {
    EXPECT_THROW(SemanticVersion::parse(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace lq
