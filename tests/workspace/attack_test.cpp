// The attack table: every way out of the workspace that the issue names, each
// tried against every operation it could reach; nothing may escape.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "fixture.h"
#include "framework/command_dispatcher.h"
#include "workspace/authority.h"
#include "workspace/capability_dispatcher.h"
#include "workspace/command_runner.h"
#include "workspace/file_operations.h"
#include "workspace/restore.h"
#include "workspace/workspace_commands.h"
#include "workspace/workspace_root.h"

namespace lq {
namespace {

using namespace lq::test;
using testing_hooks::FilePoint;

// A repository with an approved checkpoint (so only the path rules stand
// between an agent and the disk), and a fingerprint of everything outside it.
struct Target : Repo {
  Target() {
    EXPECT_TRUE(capture_workspace_baseline(r()));
    EXPECT_TRUE(approve_workspace_agent_mutations(r()));
  }
  // Every entry outside the root, with the content of each file.
  std::map<std::string, std::string> outside_state() const {
    std::map<std::string, std::string> files;
    for (const auto& dir : {outside, sibling}) {
      for (auto& e : fs::recursive_directory_iterator(dir)) {
        files[e.path().string()] = e.is_regular_file() ? read_file(e.path()) : "<folder>";
      }
    }
    for (auto& e : fs::directory_iterator(tmp.path)) files["entry:" + e.path().filename().string()] = "";
    return files;
  }
};

struct ClearHook {
  ~ClearHook() { testing_hooks::set_file_hook(nullptr); }
};

// Each escaping relative path against read, write, create and delete.
class EscapingPaths : public ::testing::TestWithParam<std::string> {};

TEST_P(EscapingPaths, NothingOutsideIsReadOrChanged) {
  Target t;
  const std::string rel = [&] {
    std::string s = GetParam();
    for (auto at = s.find("{outside}"); at != std::string::npos; at = s.find("{outside}")) {
      s.replace(at, 9, t.outside.string());
    }
    return s;
  }();
  const auto before = t.outside_state();
  auto read = read_workspace_file(t.r(), rel);
  if (read) {
    EXPECT_EQ(read->find("secret"), std::string::npos) << rel << " read " << *read;
  }
  EXPECT_FALSE(write_workspace_file(t.r(), rel, "pwned")) << rel;
  EXPECT_FALSE(create_workspace_file(t.r(), rel, "pwned")) << rel;
  EXPECT_FALSE(delete_workspace_file(t.r(), rel)) << rel;
  for (const char* cap : {"workspace.write_existing_file", "workspace.create_file", "workspace.delete_file"}) {
    EXPECT_FALSE(dispatch_workspace_capability(t.r(), cap, json{{"relative", rel}, {"content", "pwned"}}, "a", 1000));
  }
  EXPECT_EQ(t.outside_state(), before) << rel;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapingPaths,
    ::testing::Values("../outside/secret.txt", "../../../../../../../../etc/passwd", "src/../../outside/secret.txt",
                      "..\\outside\\secret.txt", "../app2/secret.txt", "{outside}/secret.txt", "/etc/passwd",
                      "\\etc\\passwd", "//etc/passwd", "out_file", "out_dir/secret.txt", "out_dir/new.txt",
                      "out_dir/nested/deep.txt", "out_dir/made/new.txt", "../outside/new.txt", "..", "../app2",
                      std::string("README.md\0/../../outside/secret.txt", 35)),
    [](const auto& i) { return test::test_name(i.param, i.index); });

TEST(Attack, ALinkSwappedInDuringAWriteLeadsNowhere) {
  Target t;
  ClearHook clear;
  const auto before = t.outside_state();
  // The final part becomes a link to a file outside.
  testing_hooks::set_file_hook([&](FilePoint p, const std::string& target) {
    if (p != FilePoint::before_open) return;
    fs::remove(target);
    fs::create_symlink(t.outside / "secret.txt", target);
  });
  auto write = write_workspace_file(t.r(), "README.md", "pwned");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error(), "could not write file: Too many levels of symbolic links");
  EXPECT_EQ(t.outside_state(), before);

  // A folder on the way becomes a link to a folder outside.
  write_file(t.outside / "main.ts", "outside main\n");
  const auto before2 = t.outside_state();
  testing_hooks::set_file_hook([&](FilePoint p, const std::string&) {
    if (p != FilePoint::before_open) return;
    fs::rename(t.at("src"), t.at("src.moved"));
    fs::create_symlink(t.outside, t.at("src"));
  });
  auto nested = write_workspace_file(t.r(), "src/main.ts", "pwned");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().rfind("could not write file: ", 0), 0u);
  EXPECT_EQ(t.outside_state(), before2);
  testing_hooks::set_file_hook(nullptr);
  EXPECT_TRUE(read_workspace_file(t.r(), "docs/guide.md"));  // other paths are unaffected
}

TEST(Attack, ALinkSwappedInDuringReadDeleteAndCreateLeadsNowhere) {
  Target t;
  ClearHook clear;
  const auto before = t.outside_state();
  auto swap_final = [&](FilePoint p, const std::string& target) {
    if (p != FilePoint::before_open) return;
    fs::remove(target);
    fs::create_symlink(t.outside / "secret.txt", target);
  };
  testing_hooks::set_file_hook(swap_final);
  auto read = read_workspace_file(t.r(), "README.md");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "could not read file: Too many levels of symbolic links");
  fs::remove(t.at("README.md"));
  write_file(t.at("README.md"), "# App\n");
  auto del = delete_workspace_file(t.r(), "README.md");
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error(), "file is outside the attached workspace or does not exist");
  EXPECT_TRUE(fs::is_symlink(t.at("README.md")));  // the link itself is left, the target untouched

  // Create writes through the folder it checked, whatever the path names by then.
  testing_hooks::set_file_hook([&](FilePoint p, const std::string&) {
    if (p != FilePoint::before_open) return;
    fs::rename(t.at("docs"), t.at("docs.moved"));
    fs::create_symlink(t.outside, t.at("docs"));
  });
  ASSERT_TRUE(create_workspace_file(t.r(), "docs/new.txt", "made"));
  EXPECT_EQ(read_file(t.at("docs.moved/new.txt")), "made");
  EXPECT_EQ(t.outside_state(), before);
}

TEST(Attack, AHardLinkToAFileOutsideIsNotWrittenThrough) {
  Target t;
  ASSERT_EQ(::link((t.outside / "secret.txt").c_str(), t.at("hard.txt").c_str()), 0);
  const auto before = t.outside_state();
  auto write = write_workspace_file(t.r(), "hard.txt", "pwned");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error(), kHardLinkRefusal);
  EXPECT_EQ(t.outside_state(), before);
}

TEST(Attack, LoopToTheRootIsWalkedOnce) {
  Target t;
  fs::create_symlink(".", t.at("loop"));
  fs::create_symlink("..", t.at("src/up"));
  auto list = list_workspace_files(t.r());
  ASSERT_TRUE(list) << list.error();
  std::set<std::string> unique(list->begin(), list->end());
  EXPECT_EQ(unique.size(), list->size());
  EXPECT_LT(list->size(), 10u);
  // Reading through the loop lands inside the root, which is allowed.
  EXPECT_EQ(*read_workspace_file(t.r(), "loop/loop/loop/README.md"), "# App\n");
  EXPECT_FALSE(create_workspace_file(t.r(), "loop/../x.txt", ""));
}

TEST(Attack, AFifoInTheRootNeverHoldsACommand) {
  Target t;
  ASSERT_EQ(::mkfifo(t.at("fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_workspace_file(t.r(), "fifo").error(), "file is outside the attached workspace");
  EXPECT_EQ(write_workspace_file(t.r(), "fifo", "x").error(),
            "file is outside the attached workspace or does not already exist");
  EXPECT_EQ(delete_workspace_file(t.r(), "fifo").error(), "file is outside the attached workspace or does not exist");
  EXPECT_EQ(create_workspace_file(t.r(), "fifo", "x").error(), "file already exists — use the write capability to edit it");
  auto list = list_workspace_files(t.r());
  ASSERT_TRUE(list);
  EXPECT_EQ(std::count(list->begin(), list->end(), "fifo"), 0);

  // A FIFO swapped in after the checks is refused once open.
  ClearHook clear;
  testing_hooks::set_file_hook([&](FilePoint p, const std::string& target) {
    if (p != FilePoint::before_open) return;
    fs::remove(target);
    ::mkfifo(target.c_str(), 0600);
  });
  EXPECT_EQ(read_workspace_file(t.r(), "README.md").error(), "file is outside the attached workspace");
}

TEST(Attack, AGrowingFileIsCutAtTheLimitPlusOne) {
  Target t;
  ClearHook clear;
  write_file(t.at("growing.log"), std::string(kWorkspaceFileLimit - 10, 'a'));
  testing_hooks::set_file_hook([&](FilePoint p, const std::string& target) {
    if (p != FilePoint::after_size_check) return;
    std::ofstream(target, std::ios::app) << std::string(1 << 20, 'b');  // grows by 1 MiB after the size check
  });
  auto read = read_workspace_file(t.r(), "growing.log");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "file is larger than the 256 KiB preview limit");
}

TEST(Attack, ASparseFileOf2GiBIsRefusedWithoutReadingIt) {
  Target t;
  {
    Fd fd(::open(t.at("sparse.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(::ftruncate(fd.get(), 2LL * 1024 * 1024 * 1024), 0);
  }
  const auto begin = std::chrono::steady_clock::now();
  auto read = read_workspace_file(t.r(), "sparse.bin");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "file is larger than the 256 KiB preview limit");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
}

TEST(Attack, NoWriteWithoutACheckpointThroughAnyDoor) {
  Repo repo;
  CommandTable table;
  register_workspace_commands(table);
  auto through_table = [&](const std::string& name, json args) {
    std::optional<Result<json>> got;
    std::mutex m;
    std::condition_variable cv;
    table.dispatch(CommandCall{name, std::move(args), false, {"main"}}, [&](Result<json> r) {
      std::lock_guard l(m);
      got = std::move(r);
      cv.notify_all();
    });
    std::unique_lock l(m);
    cv.wait(l, [&] { return got.has_value(); });
    return got->ok() ? got->value().dump() : got->error();
  };
  const std::string refusal = "capture a workspace checkpoint before provider edits";
  EXPECT_EQ(through_table("write_workspace_file", {{"root", repo.r()}, {"relative", "README.md"}, {"content", "x"}}),
            refusal);
  EXPECT_EQ(through_table("create_workspace_file", {{"root", repo.r()}, {"relative", "new.txt"}, {"content", "x"}}),
            refusal);
  EXPECT_EQ(through_table("delete_workspace_file", {{"root", repo.r()}, {"relative", "README.md"}}), refusal);
  EXPECT_EQ(through_table("run_workspace_command",
                          {{"root", repo.r()}, {"command", "sh -c 'echo pwned'"}, {"requestId", "x"}, {"timeoutMs", 1000u}}),
            refusal);
  EXPECT_EQ(through_table("dispatch_workspace_capability", {{"root", repo.r()},
                                                            {"capability", "workspace.create_file"},
                                                            {"arguments", {{"relative", "new.txt"}, {"content", "x"}}},
                                                            {"requestId", "x"},
                                                            {"timeoutMs", 1000u}}),
            refusal);
  EXPECT_EQ(read_file(repo.at("README.md")), "# App\n");
  EXPECT_FALSE(fs::exists(repo.at("new.txt")));
  // sh -c runs once approved.
  ASSERT_TRUE(capture_workspace_baseline(repo.r()));
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  auto sh = run_workspace_command(repo.r(), "sh -c 'echo approved'", "x", 1000);
  ASSERT_TRUE(sh) << sh.error();
  EXPECT_EQ(sh->out, "approved\n");
}

TEST(Attack, AGitPlantedInTheRootIsNeverRun) {
  Target t;
  const fs::path marker = t.tmp.path / "planted-ran";
  make_executable(t.at("git"), "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 0\n");
  git(t.root, {"add", "git"});
  git(t.root, {"commit", "-q", "-m", "plant"});
  // Even with "." and an empty entry first in PATH.
  PathOnly path(std::string(".::") + std::getenv("PATH"));
  write_file(t.at("README.md"), "changed\n");
  EXPECT_TRUE(run_workspace_command(t.r(), "git status", "p-1", 5000));
  EXPECT_TRUE(run_workspace_command(t.r(), "git diff --stat", "p-2", 5000));
  EXPECT_TRUE(run_workspace_terminal(t.r(), "git log --oneline -10"));
  EXPECT_TRUE(dispatch_workspace_capability(t.r(), "workspace.git_log", json::object(), "p-3", 5000));
  EXPECT_TRUE(run_workspace_command(t.r(), "git --version", "p-4", 5000));
  auto b = capture_workspace_baseline(t.r());
  ASSERT_TRUE(b) << b.error();
  EXPECT_TRUE(delete_workspace_file(t.r(), "docs/guide.md"));
  EXPECT_TRUE(restore_workspace_checkpoint(t.r(), b->git_status));
  EXPECT_FALSE(fs::exists(marker));
}

TEST(Attack, GitsOwnFolderIsNeverWrittenCreatedOrDeleted) {
  Target t;
  fs::create_symlink(".git/hooks", t.at("hooks_link"));
  fs::create_symlink(".git/config", t.at("config_link"));
  const std::string config = read_file(t.at(".git/config"));
  const std::string head = read_file(t.at(".git/HEAD"));
  for (const char* rel : {".git/config", "config_link", ".git\\config", "src/../.git/config"}) {
    EXPECT_EQ(write_workspace_file(t.r(), rel, "[core]\n\tfsmonitor = touch /tmp/pwned\n").error(), kGitFolderRefusal)
        << rel;
  }
  for (const char* rel : {".git/hooks/pre-commit", "hooks_link/pre-commit", ".git\\hooks\\post-checkout"}) {
    EXPECT_EQ(create_workspace_file(t.r(), rel, "#!/bin/sh\n").error(), kGitFolderRefusal) << rel;
  }
  for (const char* rel : {".git/HEAD", ".git/config", "config_link"}) {
    EXPECT_EQ(delete_workspace_file(t.r(), rel).error(), kGitFolderRefusal) << rel;
  }
  EXPECT_EQ(read_file(t.at(".git/config")), config);
  EXPECT_EQ(read_file(t.at(".git/HEAD")), head);
  EXPECT_FALSE(fs::exists(t.at(".git/hooks/pre-commit")));
  EXPECT_FALSE(fs::exists(t.at(".git/hooks/post-checkout")));
}

TEST(Attack, ARestoreFromARepositorySubfolderChangesNothing) {
  Target t;
  write_file(t.at("README.md"), "agent edit\n");
  write_file(t.at("src/main.ts"), "agent edit\n");
  ASSERT_TRUE(create_workspace_file(t.r(), "src/made.ts", "x"));
  auto r = restore_workspace_checkpoint(t.at("src").string(), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "workspace is not the top folder of its Git repository");
  EXPECT_EQ(read_file(t.at("README.md")), "agent edit\n");
  EXPECT_EQ(read_file(t.at("src/main.ts")), "agent edit\n");
  EXPECT_TRUE(fs::exists(t.at("src/made.ts")));
}

TEST(Attack, ANulInAPathOrACommandIsRefused) {
  Target t;
  const std::string nul_path("README.md\0.txt", 14);
  EXPECT_FALSE(read_workspace_file(t.r(), nul_path));
  EXPECT_FALSE(write_workspace_file(t.r(), nul_path, "x"));
  EXPECT_EQ(create_workspace_file(t.r(), std::string("a\0b", 3), "x").error(), "path must not hold a NUL character");
  EXPECT_FALSE(fs::exists(t.at("a")));
  EXPECT_FALSE(delete_workspace_file(t.r(), nul_path));
  EXPECT_TRUE(fs::exists(t.at("README.md")));
  const std::string nul_root = t.r() + std::string("\0/..", 4);
  EXPECT_FALSE(list_workspace_files(nul_root));
  EXPECT_FALSE(capture_workspace_baseline(nul_root));
  EXPECT_EQ(run_workspace_command(t.r(), std::string("touch x\0y", 9), "n", 1000).error(),
            "command may not hold a NUL character");
  EXPECT_FALSE(fs::exists(t.at("x")));
}

}  // namespace
}  // namespace lq
