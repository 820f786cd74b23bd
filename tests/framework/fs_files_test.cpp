#include "framework/fs_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace lq::fs {
namespace {

class FsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lq-files-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  static unsigned mode_of(const stdfs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& e : stdfs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  stdfs::path dir_;
};

TEST_F(FsFiles, AtomicWriteReplacesContentPrivatelyAndLeavesNoTemporaryFile) {
  const auto p = dir_ / "settings.json";
  ASSERT_TRUE(write_atomic(p, "{\"a\":1}").ok());
  ASSERT_TRUE(write_atomic(p, "{\"a\":2}").ok());
  EXPECT_EQ(*read_text(p), "{\"a\":2}");
  EXPECT_EQ(mode_of(p), 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

// The temporary file beside the target must fit the file system's 255 bytes too.
TEST_F(FsFiles, AtomicWriteTakesANameOfTheFullLengthInAnyScript) {
  std::string japanese;
  for (int i = 0; i < 85; ++i) japanese += "\xE6\x97\xA5";  // 日, three bytes
  for (const std::string& name : {std::string(255, 'x'), japanese}) {
    ASSERT_TRUE(write_atomic(dir_ / name, "picture").ok()) << name.size() << " bytes";
    EXPECT_EQ(*read_text(dir_ / name), "picture");
    EXPECT_EQ(names(), std::vector<std::string>{name});
    stdfs::remove(dir_ / name);
  }
}

TEST_F(FsFiles, WriteIntoMissingFolderFailsNamingThePath) {
  auto r = write_atomic(dir_ / "missing" / "a.json", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "could not write " + (dir_ / "missing" / "a.json").string() + ": No such file or directory");
}

// A writer killed at any moment leaves the old or the new document, never a part.
TEST_F(FsFiles, KilledWritersNeverLeaveAPartialDocument) {
  const auto p = dir_ / "chat.json";
  const std::string big(1 << 20, 'x');
  for (int round = 0; round < 20; ++round) {
    pid_t child = fork();
    if (child == 0) {
      for (int i = 0;; ++i) write_atomic(p, "\"" + std::to_string(i) + big + "\"");
    }
    usleep(2000 + round * 500);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!stdfs::exists(p)) continue;
    auto text = read_text(p);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->front(), '"');
    EXPECT_EQ(text->back(), '"') << "round " << round << ": a partial document";
  }
  for (const auto& name : names()) EXPECT_FALSE(name.size() > 5 && name.ends_with(".json") && name != "chat.json") << name;
}

TEST_F(FsFiles, MakeDirsCreatesPrivateParentsAndAcceptsExisting) {
  const auto p = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(make_dirs(p).ok());
  ASSERT_TRUE(make_dirs(p).ok());
  EXPECT_EQ(mode_of(dir_ / "a"), 0700u);
  EXPECT_EQ(mode_of(p), 0700u);
  std::ofstream(dir_ / "file") << "x";
  EXPECT_FALSE(make_dirs(dir_ / "file" / "sub").ok());
}

TEST_F(FsFiles, ListsEntriesWithTheirKinds) {
  std::ofstream(dir_ / "a.json") << "{}";
  stdfs::create_directory(dir_ / "sub");
  stdfs::create_symlink(dir_ / "a.json", dir_ / "link.json");
  auto entries = list_dir(dir_);
  ASSERT_TRUE(entries.ok());
  std::sort(entries->begin(), entries->end(), [](auto& x, auto& y) { return x.name < y.name; });
  ASSERT_EQ(entries->size(), 3u);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "a.json").c_str(), &st), 0);
  const json a = (*entries)[0];
  EXPECT_EQ(a["name"], "a.json");
  EXPECT_TRUE(a["is_file"]);
  EXPECT_EQ(a["size"], 2u);
  EXPECT_DOUBLE_EQ(a["modified_ms"].get<double>(), st.st_mtim.tv_sec * 1000.0 + st.st_mtim.tv_nsec / 1e6);
  EXPECT_TRUE((*entries)[1].is_symlink && (*entries)[1].is_file);
  EXPECT_EQ((*entries)[1].size, 2u);  // the file it leads to
  EXPECT_TRUE((*entries)[2].is_directory);
  EXPECT_FALSE(json((*entries)[2]).contains("size"));
  EXPECT_FALSE(list_dir(dir_ / "none").ok());
}

TEST_F(FsFiles, RemoveRenameAndExists) {
  const auto a = dir_ / "a.json.pending", b = dir_ / "a.json";
  write_atomic(a, "new");
  write_atomic(b, "old");
  ASSERT_TRUE(rename_entry(a, b).ok());
  EXPECT_EQ(*read_text(b), "new");
  EXPECT_FALSE(*path_exists(a));
  ASSERT_TRUE(remove_entry(b).ok());
  EXPECT_FALSE(*path_exists(b));
  auto again = remove_entry(b);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "could not remove " + b.string() + ": No such file or directory");
  EXPECT_FALSE(rename_entry(a, b).ok());
}

TEST_F(FsFiles, TextReadRefusesNonUtf8ButBytesReadKeepsIt) {
  const auto p = dir_ / "img.png";
  write_atomic(p, std::string("\x89PNG\xff\x00", 6));
  EXPECT_FALSE(read_text(p).ok());
  EXPECT_EQ(read_bytes(p)->size(), 6u);
  EXPECT_FALSE(read_bytes(dir_).ok());
}

}  // namespace
}  // namespace lq::fs
