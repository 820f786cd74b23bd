#include "platform/child_process.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using namespace std::chrono_literals;


ChildSpec sh(const std::string& script) {
  ChildSpec s;
  s.program = "sh";
  s.args = {"-c", script};
  return s;
}

// Alive means running or sleeping: a zombie or a missing entry is gone.
bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = all.rfind(')');
  if (close == std::string::npos || close + 2 >= all.size()) return false;
  char state = all[close + 2];
  return state != 'Z' && state != 'X';
}

std::vector<pid_t> read_pids(const fs::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  pid_t p;
  while (in >> p) pids.push_back(p);
  return pids;
}

bool wait_for_file_lines(const fs::path& file, std::size_t lines, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (read_pids(file).size() >= lines) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

RunLimits drain_within(std::chrono::milliseconds limit) {
  RunLimits l;
  l.drain_limit = limit;
  return l;
}

TEST(ChildProcess, PassesArgumentsLiterallyWithoutAShell) {
  ChildSpec s;
  s.program = "printf";
  s.args = {"[%s]", "a b", "$(echo x);|&&", "'q'", ""};
  auto run = run_child(s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->output.out, "[a b][$(echo x);|&&]['q'][]");
  EXPECT_EQ(run->output.exit.code, 0);
  EXPECT_TRUE(run->output.exit.success());
}

TEST(ChildProcess, RunsInTheWorkingFolderWithEnvironmentChanges) {
  TempDir dir;
  ::setenv("LQ_CHILD_TEST_REMOVED", "present", 1);
  ChildSpec s = sh("pwd; echo \"[$LQ_CHILD_TEST_SET][${LQ_CHILD_TEST_REMOVED-unset}]\"");
  s.working_dir = dir.path.string();
  s.env = {{"LQ_CHILD_TEST_SET", "value"}, {"LQ_CHILD_TEST_REMOVED", std::nullopt}};
  auto run = run_child(s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->output.out, fs::canonical(dir.path).string() + "\n[value][unset]\n");
}

TEST(ChildProcess, StandardInputIsEmpty) {
  ChildSpec s;
  s.program = "cat";
  auto run = run_child(s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->output.out, "");
  EXPECT_EQ(run->output.exit.code, 0);
}

TEST(ChildProcess, ReportsExitCodesAndSignals) {
  auto seven = run_child(sh("echo out; echo err >&2; exit 7"));
  ASSERT_TRUE(seven) << seven.error();
  EXPECT_EQ(seven->output.exit.code, 7);
  EXPECT_FALSE(seven->output.exit.signal);
  EXPECT_EQ(seven->output.out, "out\n");
  EXPECT_EQ(seven->output.err, "err\n");

  auto killed = run_child(sh("kill -TERM $$"));
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_FALSE(killed->output.exit.code);
  EXPECT_EQ(killed->output.exit.signal, SIGTERM);
  EXPECT_FALSE(killed->output.killed);
}

TEST(ChildProcess, DiscardedStreamsGoNowhere) {
  ChildSpec s = sh("echo out; echo err >&2");
  s.out = ChildOutput::discard;
  s.err = ChildOutput::discard;
  auto run = run_child(s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->output.out, "");
  EXPECT_EQ(run->output.err, "");
}

TEST(ChildProcess, AMissingProgramFailsToStartWithTheSystemText) {
  ChildSpec s;
  s.program = "lq-no-such-program-anywhere";
  auto run = ChildProcess::start(s);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "No such file or directory");

  TempDir dir;
  s.program = "sh";
  s.working_dir = (dir.path / "missing").string();
  auto in_missing = ChildProcess::start(s);
  ASSERT_FALSE(in_missing);
  EXPECT_EQ(in_missing.error(), "No such file or directory");
}

TEST(ChildProcess, ANulCannotReachAProgram) {
  ChildSpec s;
  s.program = "echo";
  s.args = {std::string("a\0b", 3)};
  auto run = ChildProcess::start(s);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "a NUL character cannot be passed to a program");
}

TEST(FindProgram, UsesOnlyAbsoluteSearchPathEntries) {
  TempDir dir;
  const fs::path planted = dir.path / "git";
  std::ofstream(planted) << "#!/bin/sh\necho planted\n";
  fs::permissions(planted, fs::perms::owner_all);
  // "." and an empty entry would name the working folder: never searched.
  ::chdir(dir.path.c_str());
  auto found = find_program("git", std::string(".::") + "bin:/usr/bin");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, "/usr/bin/git");
  auto only_relative = find_program("git", std::string(".:"));
  EXPECT_FALSE(only_relative);
  ::chdir("/");
  // A name with a separator is taken as it is.
  EXPECT_EQ(*find_program("./tool"), "./tool");
  // A relative program runs from the working folder.
  ChildSpec s;
  s.program = "./git";
  s.working_dir = dir.path.string();
  auto run = run_child(s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->output.out, "planted\n");
}

TEST(ChildProcess, KeepsAtMostTheOutputLimitAndNeverBlocksTheChild) {
  ChildSpec s = sh("head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; echo done >&2");
  s.output_limit = 1000;
  auto run = run_child(s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->output.exit.code, 0);
  EXPECT_EQ(run->output.out.size(), 1000u);
  EXPECT_EQ(run->output.err.size(), 1000u);
  EXPECT_TRUE(run->output.out_cut);
  EXPECT_TRUE(run->output.err_cut);
}

TEST(ChildProcess, LargeOutputOnBothStreamsArrivesWhole) {
  auto run = run_child(sh("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->output.out.size(), 3000000u);
  EXPECT_EQ(run->output.err.size(), 2000000u);
  EXPECT_FALSE(run->output.out_cut);
}

TEST(ChildProcess, TheChildRunsInAProcessGroupOfItsOwn) {
  auto child = ChildProcess::start(sh("echo $$; cut -d' ' -f5 /proc/$$/stat"));
  ASSERT_TRUE(child) << child.error();
  int pid = (*child)->pid();
  auto out = (*child)->collect();
  ASSERT_TRUE(out) << out.error();
  std::istringstream lines(out->out);
  pid_t shell = 0, group = 0;
  lines >> shell >> group;
  EXPECT_EQ(shell, pid);
  EXPECT_GT(group, 0);
  EXPECT_NE(group, ::getpgrp());
}

TEST(ChildProcess, SigpipeIsIgnoredHereAndDefaultInTheChild) {
  auto run = run_child(sh("grep SigIgn /proc/$$/status"));
  ASSERT_TRUE(run) << run.error();
  struct sigaction current {};
  ::sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
  // SigIgn is a hexadecimal mask; SIGPIPE (13) is bit 12.
  std::string mask = run->output.out.substr(run->output.out.find(':') + 1);
  unsigned long long bits = std::stoull(mask, nullptr, 16);
  EXPECT_EQ(bits & (1ull << (SIGPIPE - 1)), 0u) << run->output.out;
  // A child writing into a closed pipe ends quietly by SIGPIPE, as from a
  // terminal (with SIGPIPE ignored, `yes` would complain of a broken pipe).
  auto pipe = run_child(sh("yes | head -c 1 >/dev/null"));
  ASSERT_TRUE(pipe) << pipe.error();
  EXPECT_EQ(pipe->output.exit.code, 0);
  EXPECT_EQ(pipe->output.err, "");
}

TEST(ChildProcess, PipesAreNotInheritedByOtherChildren) {
  auto first = ChildProcess::start(sh("sleep 5"));
  ASSERT_TRUE(first) << first.error();
  // The second child holds only its three standard streams: neither the
  // first child's pipes nor anything this process holds.
  auto second = run_child(sh("ls /proc/$$/fd"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->output.out, "0\n1\n2\n");
  (*first)->kill();
  auto out = (*first)->collect();
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->killed);
  EXPECT_EQ(out->exit.signal, SIGKILL);
}

TEST(ChildProcess, KillEndsTheWholeProcessTree) {
  TempDir dir;
  const fs::path pids = dir.path / "pids";
  auto child = ChildProcess::start(
      sh("sleep 30 & echo $! >>'" + pids.string() + "'; (sleep 30; true) & echo $! >>'" + pids.string() + "'; wait"));
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(wait_for_file_lines(pids, 2, 30s));
  auto descendants = read_pids(pids);
  for (pid_t p : descendants) EXPECT_TRUE(process_alive(p)) << p;
  auto ended = (*child)->has_ended();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended);
  (*child)->kill();
  auto out = (*child)->collect();
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->killed);
  EXPECT_EQ(out->exit.signal, SIGKILL);
  // SIGKILL is delivered at once; allow the scheduler a moment.
  for (int i = 0; i < 100 && (process_alive(descendants[0]) || process_alive(descendants[1])); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  for (pid_t p : descendants) EXPECT_FALSE(process_alive(p)) << p;
}

TEST(ChildProcess, WhatIsLeftOfTheGroupEndsWhenCollected) {
  TempDir dir;
  const fs::path pids = dir.path / "pids";
  // The leader exits at once; its background child keeps the pipe open.
  auto run = run_child(sh("sleep 30 & echo $! >'" + pids.string() + "'; echo leader"), drain_within(200ms));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->output.out, "leader\n");
  EXPECT_EQ(run->output.exit.code, 0);
  auto left = read_pids(pids);
  ASSERT_EQ(left.size(), 1u);
  for (int i = 0; i < 100 && process_alive(left[0]); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process_alive(left[0]));
}

// A shell line that starts a descendant outside the child's process group
// (setsid), waits until it has left, and then goes on with `then`.
std::string escape_then(const fs::path& pids, const std::string& redirect, const std::string& then) {
  return "setsid sh -c 'echo $$ >>\"" + pids.string() + "\"; exec sleep 30' " + redirect + " & while [ ! -s '" +
         pids.string() + "' ]; do sleep 0.01; done; " + then;
}

void expect_ended(const std::vector<pid_t>& pids) {
  ASSERT_FALSE(pids.empty());
  for (pid_t p : pids) {
    for (int i = 0; i < 500 && process_alive(p); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_alive(p)) << p;
  }
}

TEST(ChildProcess, DrainingIsBoundedWhenAnEscapedDescendantHoldsThePipe) {
  TempDir dir;
  const fs::path pids = dir.path / "pids";
  const auto begin = std::chrono::steady_clock::now();
  auto run = run_child(sh(escape_then(pids, "", "echo before")), drain_within(200ms));
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->output.out, "before\n");
  EXPECT_LT(took, 20s);  // far below the descendant's 30 s
  expect_ended(read_pids(pids));
}

TEST(ChildProcess, EveryDescendantEndsWithTheTreeAlsoOneThatLeftTheGroup) {
  struct Case {
    const char* what;
    std::string then;  // what the child does once the descendant has left
    bool kill;         // ended by kill() instead of the child's own end
  };
  for (const Case& c : {Case{"the child ends and leaves it running", "exit 0", false},
                        Case{"the child is killed while it runs", "sleep 30", true}}) {
    TempDir dir;
    const fs::path pids = dir.path / "pids";
    auto child = ChildProcess::start(sh(escape_then(pids, ">/dev/null 2>&1", c.then)));
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(wait_for_file_lines(pids, 1, 30s)) << c.what;
    if (c.kill) (*child)->kill();
    auto out = (*child)->collect();
    ASSERT_TRUE(out) << c.what << ": " << out.error();
    EXPECT_EQ(out->killed, c.kill) << c.what;
    expect_ended(read_pids(pids));
  }
}

TEST(RunChild, TimesOutAndKills) {
  RunLimits limits;
  limits.timeout = 300ms;
  limits.poll_interval = 20ms;
  auto run = run_child(sh("sleep 30"), limits);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->cancelled);
  EXPECT_TRUE(run->output.killed);
  EXPECT_EQ(run->output.exit.signal, SIGKILL);
}

TEST(RunChild, StopsWhenTheCancelFlagIsSet) {
  std::atomic<bool> cancel{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  RunLimits limits;
  limits.cancel = &cancel;
  limits.poll_interval = 20ms;
  auto run = run_child(sh("sleep 30"), limits);
  setter.join();
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->cancelled);
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->output.exit.signal, SIGKILL);
}

TEST(ChildProcess, DestroyingARunningChildKillsAndReapsIt) {
  int pid;
  {
    auto child = ChildProcess::start(sh("sleep 30"));
    ASSERT_TRUE(child) << child.error();
    pid = (*child)->pid();
  }
  EXPECT_FALSE(process_alive(pid));
  EXPECT_NE(::kill(pid, 0), 0);  // reaped: the pid names nothing of ours
}

}  // namespace
}  // namespace lq

namespace lq {
namespace {

// Run in a process of its own by the test below: starts a tree with a
// descendant that left the group, then waits to be killed.
TEST(ChildTreeHolder, DISABLED_HoldsATreeUntilKilled) {
  const char* folder = std::getenv("LQ_TREE_FOLDER");
  if (!folder) GTEST_SKIP() << "run by TheWholeTreeEndsWhenThisProcessIsKilled";
  const fs::path dir(folder);
  auto child = ChildProcess::start(
      sh("echo $$ >'" + (dir / "program").string() + "'; " + escape_then(dir / "escaped", ">/dev/null 2>&1", "exec sleep 600")));
  ASSERT_TRUE(child) << child.error();
  for (;;) ::pause();
}

TEST(ChildProcess, TheWholeTreeEndsWhenThisProcessIsKilled) {
  TempDir dir;
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  const std::string folder = "LQ_TREE_FOLDER=" + dir.path.string();
  char* const envp[] = {const_cast<char*>(folder.c_str()), nullptr};
  const pid_t holder = ::fork();  // only exec follows: nothing allocates in the copy
  if (holder == 0) {
    ::execle(exe.c_str(), exe.c_str(), "--gtest_also_run_disabled_tests",
             "--gtest_filter=ChildTreeHolder.DISABLED_HoldsATreeUntilKilled", static_cast<char*>(nullptr), envp);
    ::_exit(127);
  }
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(wait_for_file_lines(dir.path / "program", 1, 60s));
  ASSERT_TRUE(wait_for_file_lines(dir.path / "escaped", 1, 60s));
  ::kill(holder, SIGKILL);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  auto tree = read_pids(dir.path / "program");
  for (pid_t p : read_pids(dir.path / "escaped")) tree.push_back(p);
  expect_ended(tree);
}

}  // namespace
}  // namespace lq
