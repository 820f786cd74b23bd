#include "framework/fs_scope.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace lq::fs {
namespace {

TEST(FsWithin, ComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* root;
    bool want;
  };
  for (const Case& c : {
           Case{"/home/u", "/home/u", true},
           Case{"/home/u/a/b.json", "/home/u", true},
           Case{"/home/u/a", "/home/u/", true},
           Case{"/home/user-other/x", "/home/u", false},
           Case{"/home/us", "/home/u", false},
           Case{"/home", "/home/u", false},
           Case{"/etc/passwd", "/home/u", false},
           Case{"/anything", "/", true},
           Case{"/W/app/x", "/w/app", false},
       }) {
    EXPECT_EQ(within(c.path, c.root), c.want) << c.path << " in " << c.root;
  }
}

// A real folder tree: home holds the data folder and a link pointing out of it.
class FsScopeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lq-scope-XXXXXX";
    base_ = mkdtemp(tmpl);
    home_ = base_ / "home";
    outside_ = base_ / "outside";
    stdfs::create_directories(home_ / "LumaroQuarn-Data");
    stdfs::create_directories(outside_ / "chats-elsewhere");
    stdfs::create_symlink(outside_, home_ / "link-out");
    stdfs::create_directories(base_ / "data-elsewhere");
    stdfs::create_symlink(outside_ / "chats-elsewhere", base_ / "data-elsewhere" / "chats");
  }
  void TearDown() override { stdfs::remove_all(base_); }

  Scope scope(const std::string& data_dir) { return user_scope({home_.string(), "", "lq-app", data_dir, {"chats"}}); }

  stdfs::path base_, home_, outside_;
};

TEST_F(FsScopeTree, AdmitsHomeAndDataFoldersAndRefusesTheRest) {
  struct Case {
    std::string path;
    Last last;
    bool allowed;
  };
  const std::string data = (base_ / "data-elsewhere").string();
  const Scope s = scope(data);
  for (const Case& c : {
           Case{(home_ / "LumaroQuarn-Data" / "settings.json").string(), Last::follow, true},
           Case{(home_ / "new" / "deeper" / "file.json").string(), Last::follow, true},
           Case{(home_ / ".local/share/lumaro-quarn/x").string(), Last::follow, true},
           Case{data + "/settings.json", Last::follow, true},
           // The data folder's chats folder links elsewhere: the link's target is in scope.
           Case{data + "/chats/abc.json", Last::follow, true},
           Case{(home_ / "link-out" / "secret.txt").string(), Last::follow, false},
           // The link itself may be removed or renamed; what it points at may not be written.
           Case{(home_ / "link-out").string(), Last::keep, true},
           Case{(home_ / "link-out").string(), Last::follow, false},
           Case{(home_ / ".." / "outside" / "x").string(), Last::follow, false},
           Case{(home_ / "LumaroQuarn-Data" / ".." / ".." / "outside").string(), Last::keep, false},
           Case{(base_ / "home-other" / "x").string(), Last::follow, false},
           Case{"/etc/passwd", Last::follow, false},
           Case{"", Last::follow, false},
       }) {
    auto r = resolve(s, c.path, c.last);
    EXPECT_EQ(r.ok(), c.allowed) << c.path;
    if (!c.allowed && !c.path.empty()) {
      EXPECT_EQ(r.error(), "forbidden path: " + c.path + " is outside the folders this window may use");
    }
  }
}

TEST_F(FsScopeTree, AnswersTheCanonicalPath) {
  auto r = resolve(scope(""), (home_ / "a" / ".." / "LumaroQuarn-Data" / "x.json").string());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, stdfs::canonical(home_) / "LumaroQuarn-Data" / "x.json");
}

TEST(FsScopeRoots, RelativeXdgDataHomeIsIgnored) {
  Scope s = user_scope({"/nonexistent-home", "relative/share", "lq-app", "", {}});
  ASSERT_EQ(s.roots.size(), 2u);
  EXPECT_EQ(s.roots[1], stdfs::path("/nonexistent-home/.local/share/lq-app"));
  s = user_scope({"", "/xdg/data", "lq-app", "", {}});
  ASSERT_EQ(s.roots.size(), 1u);
  EXPECT_EQ(s.roots[0], stdfs::path("/xdg/data/lq-app"));
}

}  // namespace
}  // namespace lq::fs
