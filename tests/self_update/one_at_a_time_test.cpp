#include "self_update/one_at_a_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>
#include <thread>

namespace lq {
namespace {

// Static: a finished work's thread still clears the mark after it signalled.
TEST(OneAtATime, ASecondStartWhileTheFirstRunsDoesNothing) {
  static OneAtATime runs;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> first_done;
  int started = 0;
  ASSERT_TRUE(runs.start([&] {
    ++started;
    released.wait();
    first_done.set_value();
  }));
  EXPECT_FALSE(runs.start([&] { ++started; }));
  release.set_value();
  first_done.get_future().wait();

  // Free again once the first work has returned.
  std::promise<void> second_done;
  while (!runs.start([&] { second_done.set_value(); })) std::this_thread::yield();
  second_done.get_future().wait();
  EXPECT_EQ(started, 1);
}

TEST(OneAtATime, AThreadThatCannotStartLeavesItFree) {
  static std::atomic<bool> can_start{false};
  static OneAtATime runs([](std::function<void()> work) {
    if (!can_start) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(work)).detach();
  });
  EXPECT_FALSE(runs.start([] {}));
  can_start = true;
  std::promise<void> ran;
  EXPECT_TRUE(runs.start([&] { ran.set_value(); }));
  ran.get_future().wait();
}

}  // namespace
}  // namespace lq
