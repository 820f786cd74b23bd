#include "data_folder/leftover_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace lq {
namespace {

namespace stdfs = std::filesystem;

// The id of a process that has ended (and been reaped).
long ended_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(LeftoverFiles, OnlyOurTempFilesOfEndedProcessesInOurFoldersGo) {
  char tmpl[] = "/tmp/lq-leftovers-XXXXXX";
  const stdfs::path root = ::mkdtemp(tmpl);
  const stdfs::path data = root / "data", keys = root / "keys", exe = root / "app", outside = root / "outside";
  for (const auto& d : {data / "chats", data / "shots" / "2026", keys, exe, outside}) stdfs::create_directories(d);
  const std::string dead = std::to_string(ended_pid()), live = std::to_string(::getppid()),
                    self = std::to_string(::getpid());
  stdfs::create_directory_symlink(outside, data / "linked");

  struct Entry {
    stdfs::path path;
    bool removed;
    int age_minutes = 0;
  };
  const std::vector<Entry> entries = {
      {data / (".settings.json." + dead + "-0.tmp"), true},
      {data / "chats" / (".c1.json." + dead + "-12.tmp"), true},
      {data / "shots" / "2026" / (".s.jpg." + dead + "-3.tmp"), true},
      {keys / (".master-key." + dead + "-0.tmp"), true},
      {exe / (".lumaro-quarn-update-" + dead + "-aB3xYz"), true},
      {exe / ".lumaro-quarn-update-Qw7Er2", true, 60},  // an earlier version's, long untouched
      {data / (".settings.json." + live + "-0.tmp"), false},
      {data / (".settings.json." + self + "-1.tmp"), false},
      {exe / (".lumaro-quarn-update-" + live + "-aB3xYz"), false},
      {exe / ".lumaro-quarn-update-Qw7Er3", false},  // an earlier version's, maybe still downloading
      {data / "settings.json", false},
      {data / ".notes.tmp", false},
      {data / ("notes." + dead + "-0.tmp"), false},
      {data / (".lumaro-quarn-update-" + dead + "-aB3xYz"), false},
      {exe / (".lumaro-quarn." + dead + "-0.tmp"), false},  // the write temps' form, not in a write folder
      {outside / (".a.json." + dead + "-0.tmp"), false},    // reached only through a link
      {data / "chats" / "a" / "b" / "c" / (".deep.json." + dead + "-0.tmp"), false},
  };
  for (const auto& e : entries) {
    stdfs::create_directories(e.path.parent_path());
    std::ofstream(e.path) << "x";
    stdfs::last_write_time(e.path, stdfs::file_time_type::clock::now() - std::chrono::minutes(e.age_minutes));
  }
  stdfs::create_directory(data / (".folder.json." + dead + "-0.tmp"));

  const int removed = remove_leftover_files({data.string(), keys.string(), exe.string()});
  int expected = 0;
  for (const auto& e : entries) {
    EXPECT_EQ(!stdfs::exists(e.path), e.removed) << e.path;
    expected += e.removed;
  }
  EXPECT_EQ(removed, expected);
  EXPECT_TRUE(stdfs::is_directory(data / (".folder.json." + dead + "-0.tmp"))) << "folders are never removed";
  stdfs::remove_all(root);
}

}  // namespace
}  // namespace lq
