#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/child_process.h"
#include "platform/executable.h"

namespace lq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using namespace std::chrono_literals;

// This binary started again by the tests below acts as one launch of a
// program: it claims the instance and reports how that went.
int act_as_launch(const char* data_folder, const char* log, const char* go) {
  // Launches start together once the test lets them go.
  while (!fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int argc = 1;
  char name[] = "launch";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  auto claimed = claim_single_instance(QString::fromUtf8(data_folder), [log] { std::ofstream(log, std::ios::app) << "later launch\n"; });
  if (!claimed) {
    std::cout << claimed.error() << std::endl;
    return 3;
  }
  if (*claimed == Launch::handed_over) {
    std::cout << "handed over" << std::endl;
    return 0;
  }
  std::cout << "first" << std::endl;
  return QCoreApplication::exec();  // until the test ends it
}

[[maybe_unused]] const bool kLaunch = [] {
  const char* data_folder = std::getenv("LQ_TEST_INSTANCE_DATA");
  if (data_folder) std::exit(act_as_launch(data_folder, std::getenv("LQ_TEST_INSTANCE_LOG"), std::getenv("LQ_TEST_INSTANCE_GO")));
  return false;
}();


std::size_t lines_in(const fs::path& file) {
  std::ifstream in(file);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

struct Outcome {
  int first = 0, handed_over = 0, other = 0;
};

// Starts `count` launches at the same moment and waits until all but one
// have ended; the one left must be the instance, which heard every other.
// More launches than two or three make a race between them show every time.
// Each launch has a runtime folder of its own, as launches from the desktop,
// through su, ssh or cron have.
Outcome launch_together(const fs::path& dir, int count, const fs::path& data = {}) {
  const fs::path log = dir / "launches.log", go = dir / "go";
  const fs::path folder = data.empty() ? dir / "data" : data;
  fs::create_directories(folder);  // the shell makes its data folder before it claims the instance
  std::vector<std::unique_ptr<ChildProcess>> launches;
  for (int i = 0; i < count; ++i) {
    ChildSpec spec;
    spec.program = *executable_path();
    const fs::path runtime = dir / ("run" + std::to_string(i));
    fs::create_directories(runtime);
    spec.env = {{"LQ_TEST_INSTANCE_DATA", folder.string()},
                {"LQ_TEST_INSTANCE_LOG", log.string()},
                {"LQ_TEST_INSTANCE_GO", go.string()},
                {"XDG_RUNTIME_DIR", runtime.string()}};
    auto started = ChildProcess::start(spec);
    EXPECT_TRUE(started) << started.error();
    if (started) launches.push_back(std::move(started).value());
  }
  std::ofstream{go};
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Waits on one launch still running, or answers none when at most one runs.
  auto wait_on_running = [&]() -> bool {
    ChildProcess* running = nullptr;
    int left = 0;
    for (auto& l : launches) {
      if (!*l->has_ended()) {
        running = l.get();
        ++left;
      }
    }
    if (left <= 1) return false;
    running->wait_for_end(20ms);
    return true;
  };
  while (std::chrono::steady_clock::now() < deadline && wait_on_running()) {
  }
  while (lines_in(log) < static_cast<std::size_t>(count - 1) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  Outcome o;
  for (auto& l : launches) {
    l->kill();  // only the instance is still running
    auto out = l->collect();
    if (!out) continue;
    if (out->out == "first\n") {
      ++o.first;
    } else if (out->out == "handed over\n" && out->exit.code == 0) {
      ++o.handed_over;
    } else {
      ++o.other;
      ADD_FAILURE() << "unexpected launch: " << out->out;
    }
  }
  EXPECT_EQ(lines_in(log), static_cast<std::size_t>(count - 1));
  return o;
}

TEST(SingleInstance, OfLaunchesAtTheSameMomentExactlyOneRuns) {
  for (int round = 0; round < 10; ++round) {
    TempDir dir;
    const Outcome o = launch_together(dir.path, 6);
    EXPECT_EQ(o.first, 1) << "round " << round;
    EXPECT_EQ(o.handed_over, 5) << "round " << round;
  }
}

TEST(SingleInstance, ASocketNothingAnswersOnIsReplaced) {
  TempDir dir;
  // A socket file left by an instance that crashed: bound, never listened on.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  fs::create_directories(dir.path / "data");
  const std::string path = (dir.path / "data" / ".instance.sock").string();
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(path));
  const Outcome o = launch_together(dir.path, 2);
  EXPECT_EQ(o.first, 1);
  EXPECT_EQ(o.handed_over, 1);
}

TEST(SingleInstance, AFolderTooDeepForASocketAddressStillRunsOneInstance) {
  TempDir dir;
  const fs::path deep = dir.path / std::string(60, 'd') / std::string(60, 'e') / "data";
  EXPECT_TRUE(instance_socket_path(QString::fromStdString(deep.string())).startsWith("/proc/self/fd/"));
  EXPECT_EQ(instance_socket_path(QString::fromStdString((dir.path / "data").string())),
            QString::fromStdString((dir.path / "data" / ".instance.sock").string()));
  const Outcome o = launch_together(dir.path, 3, deep);
  EXPECT_EQ(o.first, 1);
  EXPECT_EQ(o.handed_over, 2);
}

}  // namespace
}  // namespace lq
