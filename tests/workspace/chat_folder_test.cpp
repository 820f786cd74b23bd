/*
 * Lists the contents of a chat folder and checks that the listing stays within the chat-files
 * folder of the data directory. The fixture builds a new tree for each test, with one filled file,
 * one empty file and one subfolder.
 */
#include "workspace/chat_folder.h"

#include <algorithm>
#include <fstream>

#include "fixture.h"

namespace lq {
namespace {

using namespace lq::test;

struct ChatFolderTest : ::testing::Test {
  TempDir data;
  fs::path chat() const { return data.path / "chat-files" / "notes"; }
  void SetUp() override {
    fs::create_directories(chat() / "sub");
    std::ofstream(chat() / "a.md") << std::string(300, 'x');
    std::ofstream(chat() / "empty.md");
  }
};

TEST_F(ChatFolderTest, ListsNamesKindsAndSizes) {
  auto listed = list_chat_folder(data.path.string(), chat().string());
  ASSERT_TRUE(listed) << listed.error();
  auto entries = *listed;
  // The listing promises no order here, so sort by name before using fixed indexes.
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a.md");
  EXPECT_EQ(entries[0].size, 300u);
  EXPECT_FALSE(entries[0].dir);
  EXPECT_EQ(entries[1].name, "empty.md");
  EXPECT_EQ(entries[1].size, 0u);
  EXPECT_EQ(entries[2].name, "sub");
  EXPECT_TRUE(entries[2].dir);
  EXPECT_EQ(entries[2].size, 0u);
}

TEST_F(ChatFolderTest, RefusesEveryFolderOutsideTheChatFilesFolder) {
  fs::create_directories(data.path / "chats");
  fs::create_symlink(data.path / "chats", chat() / "escape");
  // Four ways out: a direct path to a sibling folder, a link inside the chat folder that leads to
  // it, a dot-dot path that climbs to it, and a bare relative path.
  for (const fs::path& p : {data.path / "chats", chat() / "escape", chat() / ".." / ".." / "chats", fs::path("notes")}) {
    auto listed = list_chat_folder(data.path.string(), p.string());
    ASSERT_FALSE(listed) << p;
    EXPECT_EQ(listed.error(), kOutsideChatFiles);
  }
}

TEST_F(ChatFolderTest, AMissingFolderIsAnError) {
  auto listed = list_chat_folder(data.path.string(), (chat() / "gone").string());
  ASSERT_FALSE(listed);
  // A find anchored at position 0 tests for a prefix; the system's reason after it is left open.
  EXPECT_EQ(listed.error().rfind("could not read folder: ", 0), 0u) << listed.error();
}

}  // namespace
}  // namespace lq
