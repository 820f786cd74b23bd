#include "self_update/staged_build.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "update_fixture.h"

namespace lq {
namespace {

using namespace std::chrono_literals;
using test::scratch_folder;
namespace fs = std::filesystem;

struct FileSpec {
  const char* name;
  int age_s;  // seconds before now
  fs::perms mode = fs::perms::owner_all;
  bool folder = false;
};

void lay_out(const fs::path& dir, const std::vector<FileSpec>& files) {
  const auto now = fs::file_time_type::clock::now();
  for (const auto& f : files) {
    const fs::path p = dir / f.name;
    if (f.folder) {
      fs::create_directory(p);
    } else {
      test::write_file(p, "#!/bin/sh\n");
      fs::permissions(p, f.mode);
    }
    fs::last_write_time(p, now - std::chrono::seconds(f.age_s));
  }
}

TEST(RestartTarget, PicksTheExpectedFileOrTheNewestStartableCandidate) {
  struct Case {
    const char* what;
    std::vector<FileSpec> files;
    std::string expected;  // file name, or "" for the failure
  };
  const std::vector<Case> cases = {
      {"the expected file", {{"lumaro-quarn", 50}, {"lumaro-quarn-new", 1}}, "lumaro-quarn"},
      {"a folder of the expected name counts as existing", {{"lumaro-quarn", 5, {}, true}}, "lumaro-quarn"},
      {"the newest candidate", {{"lumaro-quarn-a", 30}, {"lumaro-quarn-b", 10}, {"lumaro-quarn-c", 20}}, "lumaro-quarn-b"},
      {"no execute bit, no candidate",
       {{"lumaro-quarn-a", 30}, {"lumaro-quarn-b", 1, fs::perms::owner_read | fs::perms::owner_write}},
       "lumaro-quarn-a"},
      {"the prefix is case-sensitive", {{"Lumaro-Quarn-new", 1}, {"lumaro-quarn-old", 90}}, "lumaro-quarn-old"},
      {"folders are no candidates", {{"lumaro-quarn-dir", 1, {}, true}, {"lumaro-quarn-x", 60}}, "lumaro-quarn-x"},
      {"the updater's own file is no candidate",
       {{".lumaro-quarn-update-abc123", 1, fs::perms::owner_read | fs::perms::owner_write}, {"lumaro-quarn-1", 60}},
       "lumaro-quarn-1"},
      {"nothing to start", {{"other", 1}, {"lumaro-quarn-ro", 1, fs::perms::owner_read}}, ""},
  };
  for (const auto& c : cases) {
    const fs::path dir = scratch_folder("it's here");
    lay_out(dir, c.files);
    const std::string expected_path = (dir / "lumaro-quarn").string();
    auto target = find_restart_target(expected_path);
    if (c.expected.empty()) {
      ASSERT_FALSE(target) << c.what;
      EXPECT_EQ(target.error(), "no lumaro-quarn exe found near " + expected_path) << c.what;
    } else {
      ASSERT_TRUE(target) << c.what << ": " << target.error();
      EXPECT_EQ(*target, (dir / c.expected).string()) << c.what;
    }
  }
  EXPECT_EQ(find_restart_target(std::nullopt).error(), "could not locate lumaro-quarn");
}

TEST(StagedBuild, ReadyOnlyWhenStrictlyNewerThanAtStartUp) {
  const fs::path dir = scratch_folder("app");
  const std::string exe = (dir / "lumaro-quarn").string();
  test::write_file(exe, "old");
  const auto startup = exe_time(exe);
  ASSERT_TRUE(startup);

  EXPECT_FALSE(update_ready(startup, exe)) << "the same time";
  fs::last_write_time(exe, *startup - 10s);
  EXPECT_FALSE(update_ready(startup, exe)) << "older";
  fs::last_write_time(exe, *startup + 1s);
  EXPECT_TRUE(update_ready(startup, exe)) << "newer";
  test::write_file(dir / "building.flag", "");
  EXPECT_FALSE(update_ready(startup, exe)) << "newer, but the build is still being written";
  EXPECT_EQ(find_restart_target(exe).error(), kBuildStillRunning);
  fs::remove(dir / "building.flag");
  EXPECT_TRUE(update_ready(startup, exe)) << "newer, the build done";
  EXPECT_FALSE(update_ready(std::nullopt, exe)) << "no start-up time";
  fs::remove(exe);
  EXPECT_FALSE(update_ready(startup, exe)) << "removed";
  EXPECT_FALSE(update_ready(startup, std::nullopt)) << "no path";
}

TEST(StagedBuild, BuildMarkerAsFileOrFolder) {
  const fs::path dir = scratch_folder("app");
  const std::string exe = (dir / "lumaro-quarn").string();
  EXPECT_FALSE(build_in_progress(exe));
  test::write_file(dir / "building.flag", "");
  EXPECT_TRUE(build_in_progress(exe));
  fs::remove(dir / "building.flag");
  fs::create_directory(dir / "building.flag");
  EXPECT_TRUE(build_in_progress(exe));
  EXPECT_FALSE(build_in_progress(std::nullopt));
}

}  // namespace
}  // namespace lq
