#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "screen_capture/capture_shortcut.h"
#include "screen_capture/sidekick_log.h"
#include "temp_dir.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(SidekickLog, AppendsStampedLinesToAPrivateFile) {
  test::TempDir data;
  ::setenv("LUMARO_DATA_DIR", data.path.c_str(), 1);
  const mode_t old = ::umask(0);
  sidekick_log("first");
  sidekick_log("two\nlines");
  ::umask(old);
  EXPECT_EQ(mode_of(data.path / "sidekick-log.txt"), 0600u);
  std::ifstream in(data.path / "sidekick-log.txt");
  std::string a, b, c;
  std::getline(in, a);
  std::getline(in, b);
  std::getline(in, c);
  EXPECT_TRUE(a.starts_with("[") && a.ends_with("] first")) << a;
  // Stamped in call order: a second may turn between the two lines.
  const auto stamp = [](const std::string& line) { return std::stoll(line.substr(1, line.find(']') - 1)); };
  const long long gap = stamp(b) - stamp(a);
  EXPECT_TRUE(gap == 0 || gap == 1) << a << " / " << b;
  EXPECT_TRUE(b.ends_with("] two")) << b;
  EXPECT_EQ(c, "lines");
}

TEST(SidekickLog, NeverCreatesTheDataFolder) {
  test::TempDir home;
  const fs::path data = home.path / "missing";
  ::setenv("LUMARO_DATA_DIR", data.c_str(), 1);
  sidekick_log("nowhere to go");
  EXPECT_FALSE(fs::exists(data));
}

TEST(PageLogMessage, CutsAt500BytesOnACharacterBoundary) {
  const std::string two = "\xC3\xA9";           // é
  const std::string four = "\xF0\x9F\x98\x80";  // 😀
  struct Case {
    std::string line;
    std::size_t kept;
  };
  const Case cases[] = {
      {std::string(600, 'a'), 500},
      {std::string(500, 'a'), 500},
      {"", 0},
      {std::string(499, 'a') + two + "bb", 499},         // bytes 500 and 501 are one character
      {std::string(497, 'a') + four + "bb", 497},        // bytes 498 to 501
      {std::string(498, 'a') + two + "bb", 500},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_log_message(c.line), "page: " + c.line.substr(0, c.kept)) << c.line.size();
  }
}

TEST(PageLogMessage, APageCannotWriteLinesOfItsOwn) {
  EXPECT_EQ(page_log_message("ok\r\n[0] page reported ready"), "page: ok\\r\\n[0] page reported ready");
}

TEST(HotkeyFile, SavedChordIsReadTolerantly) {
  struct Case {
    const char* content;
    const char* chord;
  };
  const Case cases[] = {{"\xEF\xBB\xBF\xEF\xBB\xBF Ctrl+F8\r\n", "Ctrl+F8"}, {" \t\n", kDefaultHotkey}, {"", kDefaultHotkey}};
  for (const Case& c : cases) EXPECT_EQ(clean_hotkey_text(c.content), c.chord);
}

TEST(CaptureShortcut, SettingNeedsAKeyAndTheFacility) {
  SidekickStatus record{kDefaultHotkey, std::nullopt, std::nullopt};
  HotkeyStatusAccess access = [&](const std::function<void(SidekickStatus&)>& fn) { fn(record); };
  auto empty = set_sidekick_hotkey("  \t ", access);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "a shortcut needs at least one key");
  // No facility was started in this process: the answer names it and nothing changes.
  auto unavailable = set_sidekick_hotkey(" Ctrl+F8 ", access);
  ASSERT_FALSE(unavailable);
  EXPECT_TRUE(unavailable.error().starts_with("global shortcuts are unavailable in this build: ")) << unavailable.error();
  EXPECT_EQ(record.hotkey, kDefaultHotkey);
  EXPECT_EQ(json(sidekick_status(access)).dump(),
            R"({"hotkey":"CommandOrControl+Alt+Shift+F9","hotkey_error":null,"tray_error":null})");
}

TEST(CaptureShortcut, ChordsThatAreNotShortcutsNameThemselves) {
  auto refused = register_sidekick_hotkey("Ctrl+Banana", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "\"Ctrl+Banana\" is not a shortcut this app understands (unknown key Banana)");
}

}  // namespace
}  // namespace lq
