#include "framework/path_helpers.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(PathHelpers, WorkOnTheTextOfPaths) {
  EXPECT_EQ(join_paths({"/data", "chats", "../shots", "a.jpg"}), "/data/shots/a.jpg");
  EXPECT_EQ(join_paths({"/data", "/etc"}), "/etc");
  EXPECT_EQ(normalize_path("/a/./b//c/"), "/a/b/c");
  EXPECT_EQ(normalize_path(""), ".");
  EXPECT_EQ(normalize_path("/"), "/");
  EXPECT_EQ(dirname_of("/data/chats/c1.json"), "/data/chats");
  EXPECT_EQ(dirname_of("c1.json"), ".");
  EXPECT_EQ(basename_of("/data/chats/"), "chats");
  EXPECT_EQ(extname_of("/data/archive.tar.gz"), "gz");
  EXPECT_EQ(extname_of("/data/.hidden"), "");
  EXPECT_EQ(extname_of("/data/noext"), "");
  EXPECT_TRUE(is_absolute_path("/data"));
  EXPECT_FALSE(is_absolute_path("data"));
  EXPECT_FALSE(resolve_directory("system32").ok());
}

}  // namespace
}  // namespace lq
