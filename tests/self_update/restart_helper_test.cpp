#include "self_update/restart_helper.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "update_fixture.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

char process_state(pid_t pid) {
  const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(") ");
  return close == std::string::npos ? '\0' : stat[close + 2];
}

template <class F>
bool eventually(F&& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A process that has ended but was not reaped still answers `kill -0`; the
// helper must take it as gone and start the target.
TEST(RestartHelper, StartsTheTargetOnceTheProcessIsAZombie) {
  const fs::path dir = test::scratch_folder("O'Neil apps");
  const fs::path mark = dir / "started";
  const fs::path target = dir / "lumaro-quarn";
  test::write_file(target, "#!/bin/sh\necho \"$0\" > \"" + mark.string() + "\"\n");
  fs::permissions(target, fs::perms::owner_all);

  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_TRUE(eventually([&] { return process_state(ended) == 'Z'; }));

  ASSERT_TRUE(start_restart_helper(ended, target.string()));
  EXPECT_TRUE(eventually([&] { return test::read_file(mark) == target.string() + "\n"; }));
  ::waitpid(ended, nullptr, 0);
}

}  // namespace
}  // namespace lq
