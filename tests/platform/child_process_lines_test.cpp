#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace lq {
namespace {

using namespace std::chrono_literals;

struct Split {
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

TEST(LineSplitter, CutsAtEachLineFeedAcrossChunks) {
  const std::vector<Split> cases = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"par", "tial\nrest"}, {"partial", "rest"}},
      {{"\n\n"}, {"", ""}},
      {{"cr\r\n"}, {"cr\r"}},  // bytes are kept; what a line means is the caller's
      {{"no end"}, {"no end"}},
      {{"x\n", ""}, {"x"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    LineSplitter splitter;
    std::vector<std::string> got;
    auto emit = [&](std::string line) { got.push_back(std::move(line)); };
    for (const auto& chunk : c.chunks) splitter.feed(chunk, emit);
    splitter.finish(emit);
    EXPECT_EQ(got, c.lines) << ::testing::PrintToString(c.chunks);
  }
}

TEST(LineSplitter, RefusesALineOverItsLimitWhereverItsBytesArrive) {
  const std::vector<Split> cases = {
      {{"12345\n123456\n"}, {"12345"}},
      {{"123", "456"}, {}},
      {{"12345", "\nok\n"}, {"12345", "ok"}},
  };
  for (const auto& c : cases) {
    LineSplitter splitter(5);
    std::vector<std::string> got;
    auto emit = [&](std::string line) { got.push_back(std::move(line)); };
    bool whole = true;
    for (const auto& chunk : c.chunks) whole = whole && splitter.feed(chunk, emit);
    if (whole) splitter.finish(emit);
    EXPECT_EQ(got, c.lines) << ::testing::PrintToString(c.chunks);
    EXPECT_EQ(whole, c.lines.size() == 2) << ::testing::PrintToString(c.chunks);
  }
}

TEST(StreamLines, ALineOverTheLimitEndsTheStreamAndClosesIt) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes = "first\n" + std::string(5000, 'x');
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  std::vector<std::string> seen;
  LineSink sink{[&](ChildStream, std::string line) { seen.push_back(std::move(line)); },
                [&](ChildStream) { seen.push_back("<end>"); }, [&](ChildStream) { seen.push_back("<too long>"); }};
  stream_lines(fds[0], ChildStream::out, sink, -1, 1000);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "<too long>", "<end>"}));
  ignore_sigpipe();
  EXPECT_EQ(::write(fds[1], "y", 1), -1);  // nobody reads any more
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
}

// What a lines sink received, in order, with "<end out>" / "<end err>" marks.
struct Recorder {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> out, err;
  bool out_ended = false, err_ended = false;

  LineSink sink() {
    return LineSink{[this](ChildStream s, std::string line) {
                      std::lock_guard g(lock);
                      (s == ChildStream::out ? out : err).push_back(std::move(line));
                      changed.notify_all();
                    },
                    [this](ChildStream s) {
                      std::lock_guard g(lock);
                      (s == ChildStream::out ? out_ended : err_ended) = true;
                      changed.notify_all();
                    },
                    {}};
  }
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock g(lock);
    return changed.wait_for(g, 60s, pred);
  }
};

ChildSpec lines_child(const std::string& script) {
  ChildSpec s;
  s.program = "sh";
  s.args = {"-c", script};
  s.input = ChildInput::pipe;
  s.out = ChildOutput::lines;
  s.err = ChildOutput::lines;
  return s;
}

TEST(ChildLines, StreamsEachStreamWholeAndEndsAfterTheLastLine) {
  const std::string long_line(20000, 'x');
  auto child = ChildProcess::start(lines_child("printf '%s\\n' " + long_line + "; printf 'e1\\ne2\\n' >&2; printf last"));
  ASSERT_TRUE(child) << child.error();
  Recorder r;
  ASSERT_TRUE((*child)->start_line_readers(r.sink()));
  ASSERT_TRUE(r.wait([&] { return r.out_ended && r.err_ended; }));
  EXPECT_EQ(r.out, (std::vector<std::string>{long_line, "last"}));
  EXPECT_EQ(r.err, (std::vector<std::string>{"e1", "e2"}));
  auto out = (*child)->collect();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->exit.code, 0);
}

TEST(ChildLines, NoSinkCallFollowsCollectOrTheEndOfTheObject) {
  for (bool collect : {true, false}) {
    auto child = ChildProcess::start(lines_child("echo out; echo err >&2; exec sleep 600"));
    ASSERT_TRUE(child) << child.error();
    // A slow end: a reader still running when its owner is gone would record late.
    auto r = std::make_shared<Recorder>();
    LineSink sink = r->sink();
    auto end = sink.end;
    sink.end = [end, r](ChildStream s) {  // r kept alive for a late call
      std::this_thread::sleep_for(200ms);
      end(s);
    };
    ASSERT_TRUE((*child)->start_line_readers(sink));
    ASSERT_TRUE(r->wait([&] { return r->out.size() == 1 && r->err.size() == 1; }));
    (*child)->kill();
    if (collect) {
      ASSERT_TRUE((*child)->collect());
    } else {
      (*child).reset();
    }
    std::lock_guard g(r->lock);
    EXPECT_TRUE(r->out_ended && r->err_ended) << (collect ? "collect" : "destroy");
  }
}

TEST(ChildInput, WritesReachTheChildInOrder) {
  auto child = ChildProcess::start(lines_child("cat"));
  ASSERT_TRUE(child) << child.error();
  Recorder r;
  ASSERT_TRUE((*child)->start_line_readers(r.sink()));
  auto input = (*child)->input();
  ASSERT_TRUE(input);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(input->write("line " + std::to_string(i) + "\n"));
  ASSERT_TRUE(r.wait([&] { return r.out.size() == 100; }));
  EXPECT_EQ(r.out.front(), "line 0");
  EXPECT_EQ(r.out.back(), "line 99");
  input->close();
  ASSERT_TRUE(r.wait([&] { return r.out_ended; }));  // cat saw the end of its input
  EXPECT_FALSE(input->write("late\n"));
}

TEST(ChildInput, AFullPipeNeverHoldsTheWriterAndQueuedBytesArriveInOrder) {
  // The child reads nothing until told through a file, so the pipe fills.
  auto child = ChildProcess::start(lines_child("read go; cat"));
  ASSERT_TRUE(child) << child.error();
  Recorder r;
  ASSERT_TRUE((*child)->start_line_readers(r.sink()));
  auto input = (*child)->input();
  ASSERT_TRUE(input->write("go\n"));
  const std::string block(64 * 1024, 'y');
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(input->write(std::to_string(i) + block + "\n"));  // 4 MiB: far past a pipe
  ASSERT_TRUE(r.wait([&] { return r.out.size() == 64; }));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(r.out[i], std::to_string(i) + block);
  (*child)->kill();
  ASSERT_TRUE((*child)->collect());
}

TEST(ChildInput, AWriteAfterTheChildClosedItsInputFailsAndTheChildGoesOn) {
  auto child = ChildProcess::start(lines_child("exec 0<&-; echo closed; exec sleep 600"));
  ASSERT_TRUE(child) << child.error();
  Recorder r;
  ASSERT_TRUE((*child)->start_line_readers(r.sink()));
  ASSERT_TRUE(r.wait([&] { return !r.out.empty(); }));
  auto failed = (*child)->input()->write("hello\n");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), system_error_text(EPIPE));
  EXPECT_FALSE((*child)->input()->write("again\n"));
  EXPECT_FALSE(*(*child)->has_ended());
  (*child)->kill();
  auto out = (*child)->collect();
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->exit.code);  // ended by a signal: no exit code
}

}  // namespace
}  // namespace lq
