#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "screen_capture/capture_shortcut.h"
#include "temp_dir.h"
#include "screen_capture/sidekick_log.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(SidekickLog, CreatesItsFolderAndFilePrivatelyWhateverTheUmask) {
  test::TempDir home;
  const fs::path data = home.path / "nested" / "data";
  ::setenv("LUMARO_DATA_DIR", data.c_str(), 1);
  const mode_t old = ::umask(0);
  sidekick_log("first");
  sidekick_log("second");
  ::umask(old);
  EXPECT_EQ(mode_of(home.path / "nested"), 0700u);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "sidekick-log.txt"), 0600u);
  std::ifstream in(data / "sidekick-log.txt");
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_TRUE(a.ends_with("] first")) << a;
  EXPECT_TRUE(b.ends_with("] second")) << b;
}

TEST(CaptureShortcut, NoChordIsGrabbedWhileCaptureHasNoAction) {
  ASSERT_FALSE(capture_shortcut_available());
  auto registered = register_sidekick_hotkey("CommandOrControl+Alt+Shift+F9", std::nullopt);
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), "the capture shortcut is not available yet in this build");
}

}  // namespace
}  // namespace lq
