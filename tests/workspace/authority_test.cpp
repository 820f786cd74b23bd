/*
 * Exercises checkpoint, approval and restore of a Git workspace against real repositories made by
 * the Repo fixture. The Authority tests drive the state from no checkpoint to captured to
 * approved, reading it through status_of and the agent gate through gate_of. The Restore tests
 * capture a baseline, change files through the workspace functions, through commands or directly
 * on disk, then pass the baseline's git_status to the restore and compare its four lists with what
 * is left on disk. Checkpoints, approvals and created-file lists live in the process and are keyed
 * by workspace, so tests stay apart by using separate temporary folders.
 */
#include "workspace/authority.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "fixture.h"
#include "workspace/command_runner.h"
#include "workspace/file_operations.h"
#include "workspace/file_registry.h"
#include "workspace/restore.h"
#include "workspace/workspace_root.h"

namespace lq {
namespace {

using namespace lq::test;

const std::string kNotGit = "attach a Git workspace before using workspace capabilities";

// Flattens the result into one string so that a single comparison covers both outcomes. The "!"
// cannot begin a JSON object, so an error is never mistaken for a status; a caller wanting the
// bare message drops it with substr(1).
std::string status_of(const std::string& root) {
  auto s = workspace_authority_status(root);
  return s ? json(*s).dump() : "!" + s.error();
}

// Unlike status_of, this adds no prefix to an error, so the text compares directly with
// kNoCheckpoint, kNotApproved or kNotGit.
std::string gate_of(const std::string& root) {
  auto g = require_agent_authority(root);
  return g ? "ok" : g.error();
}

// These are compared as text, so key order counts. "checkpoint_present" comes before "approved",
// which alphabetical sorting would reverse; the json type therefore has to keep insertion order.
const std::string kNone = R"({"checkpoint_present":false,"approved":false})";
const std::string kCaptured = R"({"checkpoint_present":true,"approved":false})";
const std::string kApproved = R"({"checkpoint_present":true,"approved":true})";

TEST(Authority, CaptureApproveCaptureAgain) {
  Repo repo;
  EXPECT_EQ(status_of(repo.r()), kNone);
  EXPECT_EQ(gate_of(repo.r()), kNoCheckpoint);
  auto early = approve_workspace_agent_mutations(repo.r());
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "capture a workspace checkpoint before approving agent edits");

  // A capture moves the state forward but does not open the gate: the refusal changes from
  // kNoCheckpoint to kNotApproved, and an explicit approval is still needed.
  auto b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(status_of(repo.r()), kCaptured);
  EXPECT_EQ(gate_of(repo.r()), kNotApproved);

  EXPECT_TRUE(*approve_workspace_agent_mutations(repo.r()));
  EXPECT_TRUE(*approve_workspace_agent_mutations(repo.r()));  // twice: true twice
  EXPECT_EQ(status_of(repo.r()), kApproved);
  EXPECT_EQ(gate_of(repo.r()), "ok");

  // Approval belongs to one checkpoint. If it outlived a new capture, the agent could edit against
  // a baseline that nobody had approved.
  ASSERT_TRUE(capture_workspace_baseline(repo.r()));  // withdraws the approval
  EXPECT_EQ(status_of(repo.r()), kCaptured);
  EXPECT_EQ(gate_of(repo.r()), kNotApproved);
}

TEST(Authority, TheBaselineRecord) {
  Repo repo;
  const std::string head = git(repo.root, {"rev-parse", "HEAD"}).out;
  auto clean = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(clean) << clean.error();
  // Git ends its output with a newline while the record holds the bare hash, so the last character
  // is cut: 41 characters become 40 for a SHA-1 repository.
  EXPECT_EQ(clean->git_head, head.substr(0, head.size() - 1));
  // The fixture's links are untracked entries.
  EXPECT_EQ(clean->git_status, (std::vector<std::string>{"?? dangling", "?? out_dir", "?? out_file"}));
  EXPECT_FALSE(clean->clean);
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // The capture must lie within the 60 seconds before now. Adding 60 to the earlier time keeps the
  // arithmetic on unsigned values from going below zero.
  EXPECT_LE(clean->captured_at, now);
  EXPECT_GE(clean->captured_at + 60, now);

  // fs::remove deletes a link itself and not its target, so the dangling link goes too. With the
  // fixture's three untracked entries gone, the status is empty and the record counts as clean.
  for (const char* link : {"dangling", "out_dir", "out_file"}) fs::remove(repo.at(link));
  auto empty = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->git_status.empty());
  EXPECT_TRUE(empty->clean);

  write_file(repo.at("README.md"), "changed\n");
  write_file(repo.at("newdir/a.txt"), "");
  auto dirty = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(dirty);
  // The leading blank in " M README.md" is the index column, meaning that nothing is staged.
  // Trimming status lines would shift the path and lose that distinction.
  EXPECT_EQ(dirty->git_status, (std::vector<std::string>{" M README.md", "?? newdir/"}));
  EXPECT_FALSE(dirty->clean);
  auto j = json(*dirty);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"captured_at", "git_head", "git_status", "clean"}));
}

// An unborn HEAD is not a failure: the capture succeeds, git_head stays an empty optional and the
// JSON carries null.
TEST(Authority, ARepositoryWithoutCommitsHasANullHead) {
  Repo repo(/*with_commit=*/false);
  auto b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(b) << b.error();
  EXPECT_FALSE(b->git_head);
  EXPECT_EQ(json(*b)["git_head"], json(nullptr));
}

// Capture goes through the alias and approval through the real path, so this passes only if both
// spellings lead to the same stored state. A trailing slash and a detour through "src/.." must
// resolve to it as well.
TEST(Authority, ASymlinkedAliasOfTheRootIsTheSameWorkspace) {
  Repo repo;
  const std::string alias = (repo.tmp.path / "alias").string();
  fs::create_symlink(repo.root, alias);
  ASSERT_TRUE(capture_workspace_baseline(alias));
  EXPECT_EQ(status_of(repo.r()), kCaptured);
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  EXPECT_EQ(status_of(alias), kApproved);
  EXPECT_EQ(gate_of(alias), "ok");
  EXPECT_EQ(gate_of(repo.r() + "/"), "ok");
  EXPECT_EQ(gate_of(repo.r() + "/src/.."), "ok");
}

// State is looked up for the exact repository and not for an enclosing one. Otherwise the outer
// approval would open the gate for the inner repository, or a capture of the inner one would
// withdraw the outer approval.
TEST(Authority, ANestedRepositoryIsAWorkspaceOfItsOwn) {
  Repo repo;
  const fs::path inner = repo.at("inner");
  fs::create_directories(inner);
  git(inner, {"init", "-q"});
  ASSERT_TRUE(capture_workspace_baseline(repo.r()));
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  EXPECT_EQ(status_of(inner.string()), kNone);
  EXPECT_EQ(gate_of(inner.string()), kNoCheckpoint);
  ASSERT_TRUE(capture_workspace_baseline(inner.string()));
  EXPECT_EQ(status_of(repo.r()), kApproved);  // the outer one keeps its approval
  EXPECT_EQ(gate_of(inner.string()), kNotApproved);
  // A plain subfolder of a repository is no workspace at all.
  EXPECT_EQ(gate_of(repo.at("src").string()), kNotGit);
}

// In a linked work tree .git is a regular file pointing elsewhere, so a check that expects a
// directory would refuse it. The checkpoint belongs to the tree alone: the main work tree, though
// it shares the same Git data, still has none.
TEST(Authority, ALinkedWorkTreeWithADotGitFileResolves) {
  Repo repo;
  const fs::path tree = repo.tmp.path / "tree";
  git(repo.root, {"worktree", "add", "-q", tree.string()});
  ASSERT_TRUE(fs::is_regular_file(tree / ".git"));
  auto b = capture_workspace_baseline(tree.string());
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(status_of(tree.string()), kCaptured);
  EXPECT_EQ(status_of(repo.r()), kNone);
}

TEST(Authority, WorkspacesThatAreNoGitWorkspace) {
  TempDir plain;
  // The unary plus turns each captureless lambda into a plain function pointer. Lambdas have
  // distinct types, and the braced list needs a common one for the loop variable to be deduced.
  for (auto* op : {+[](const std::string& r) {
                     auto c = capture_workspace_baseline(r);
                     return c ? std::string() : c.error();
                   },
                   +[](const std::string& r) { return status_of(r).substr(1); },
                   +[](const std::string& r) { return approve_workspace_agent_mutations(r).error(); },
                   +[](const std::string& r) { return gate_of(r); }}) {
    EXPECT_EQ(op(plain.path.string()), kNotGit);
    // A missing path fails while being resolved, before Git is considered, so all four operations
    // report the system's message instead of kNotGit.
    EXPECT_EQ(op((plain.path / "none").string()), "could not resolve workspace: No such file or directory");
  }
}

TEST(Authority, CaptureEmptiesTheCreatedFileList) {
  Repo repo;
  // Creating a file succeeds here with no checkpoint or approval, so the gate is a separate call
  // and not part of create_workspace_file. That puts an entry on the list for the capture to
  // empty.
  ASSERT_TRUE(create_workspace_file(repo.r(), "made.txt", ""));
  ASSERT_TRUE(capture_workspace_baseline(repo.r()));
  // The lambda returns the list by value, so the copy can be examined after with() has returned.
  // The lookup uses workspace_key, the same key under which the registry holds the workspace's
  // list.
  auto list = workspace_file_registry().with([&](CreatedFiles& f) { return f[workspace_key(repo.r())]; });
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
}

// The restart: a fresh process of this test program knows no checkpoint.
TEST(Authority, ARestartForgetsCheckpointsAndApprovals) {
  Repo repo;
  ASSERT_TRUE(capture_workspace_baseline(repo.r()));
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  ChildSpec spec;
  spec.program = "/proc/self/exe";
  char self[4096];
  // readlink writes no terminating zero, so the string is built from the returned length. A result
  // of zero or below leaves no path to run.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  spec.program = std::string(self, static_cast<std::size_t>(n));
  spec.args = {"--gtest_filter=AuthorityAfterRestart.KnowsNoCheckpoint"};
  // The variable hands the child its workspace and also switches its test on; without it
  // AuthorityAfterRestart skips itself.
  spec.env = {{"LQ_WS_RESTART_ROOT", repo.r()}};
  auto run = run_child(spec);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->output.exit.code, 0) << run->output.out;
  // Exit code 0 is not enough, because a skipped test or a filter that matches nothing also exits
  // with 0. The "1 test" in the summary shows that the child's checks really ran.
  EXPECT_NE(run->output.out.find("[  PASSED  ] 1 test"), std::string::npos) << run->output.out;
  // The parent still sees its approval, so the child's empty answer comes from being a new process
  // and not from the state having been lost.
  EXPECT_EQ(status_of(repo.r()), kApproved);
}

TEST(AuthorityAfterRestart, KnowsNoCheckpoint) {
  const char* root = std::getenv("LQ_WS_RESTART_ROOT");
  if (!root) GTEST_SKIP() << "run by Authority.ARestartForgetsCheckpointsAndApprovals";
  EXPECT_EQ(status_of(root), kNone);
  EXPECT_EQ(gate_of(root), kNoCheckpoint);
}

// ---- restore ---------------------------------------------------------------

std::string restore_json(const std::string& root, const std::vector<std::string>& baseline) {
  // Uses the same "!" convention as status_of. Comparing the whole JSON text also fixes the order
  // of paths within each list.
  auto r = restore_workspace_checkpoint(root, baseline);
  return r ? json(*r).dump() : "!" + r.error();
}

TEST(Restore, TrackedEditsComeBackAgentFilesGoUserFilesStay) {
  Repo repo;
  auto b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(b) << b.error();
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  write_file(repo.at("README.md"), "agent edit\n");
  fs::remove(repo.at("docs/guide.md"));
  ASSERT_TRUE(create_workspace_file(repo.r(), "src/new.ts", "x"));
  // A backslash acts as a separator and a doubled slash collapses, so these files land at
  // notes/agent.md and a/b.txt. The restore finds them there but reports them in the spelling
  // given at creation.
  ASSERT_TRUE(create_workspace_file(repo.r(), "notes\\agent.md", "x"));
  ASSERT_TRUE(create_workspace_file(repo.r(), "a//b.txt", "x"));
  // Written straight to disk, these never enter the created list, so the restore must treat them
  // as the user's. notes/user.md shares a folder with an agent file, so removing that file must
  // not take the folder along.
  write_file(repo.at("mine.txt"), "the user's own\n");
  write_file(repo.at("notes/user.md"), "the user's own too\n");

  // New untracked files appear as skipped, while the fixture's three links do not, because the
  // baseline already lists them.
  EXPECT_EQ(restore_json(repo.r(), b->git_status),
            R"({"restored":["README.md","docs/guide.md"],"skipped":["mine.txt","notes/user.md"],"created_removed":["src/new.ts","notes\\agent.md","a//b.txt"],"not_restored":[]})");
  EXPECT_EQ(read_file(repo.at("README.md")), "# App\n");
  EXPECT_EQ(read_file(repo.at("docs/guide.md")), "guide\n");
  EXPECT_FALSE(fs::exists(repo.at("src/new.ts")));
  EXPECT_FALSE(fs::exists(repo.at("notes/agent.md")));
  EXPECT_FALSE(fs::exists(repo.at("a/b.txt")));
  EXPECT_EQ(read_file(repo.at("mine.txt")), "the user's own\n");
  EXPECT_TRUE(fs::exists(repo.at("notes/user.md")));
  // The approval still holds; the created list is empty.
  EXPECT_EQ(status_of(repo.r()), kApproved);
  EXPECT_EQ(restore_json(repo.r(), b->git_status), R"({"restored":[],"skipped":["mine.txt","notes/user.md"],"created_removed":[],"not_restored":[]})");
}

TEST(Restore, ACaptureFollowedAtOnceByARestoreGivesThreeEmptyLists) {
  Repo repo;
  auto b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(b);
  EXPECT_EQ(restore_json(repo.r(), b->git_status), R"({"restored":[],"skipped":[],"created_removed":[],"not_restored":[]})");
}

// In none of these cases does HEAD hold "first edit\n": README.md and src/main.ts have other
// committed text, and the rest are not tracked. Restoring from HEAD would give the wrong text or
// nothing, so the content has to come from the kept copy.
TEST(Restore, APathChangedAtCheckpointTimeComesBackOnlyFromTheCopyKeptBeforeTheAgentChangedIt) {
  struct Case {
    const char* what;
    std::string path;
    std::function<void(Repo&)> prepare;  // the state at checkpoint time
    bool deleted;                        // the agent deletes instead of overwriting
  };
  const std::vector<Case> cases = {
      {"edited", "README.md", [](Repo& r) { write_file(r.at("README.md"), "first edit\n"); }, false},
      {"staged", "README.md",
       [](Repo& r) {
         write_file(r.at("README.md"), "first edit\n");
         git(r.root, {"add", "README.md"});
       },
       false},
      {"staged, then deleted", "src/main.ts",
       [](Repo& r) {
         write_file(r.at("src/main.ts"), "first edit\n");
         git(r.root, {"add", "src/main.ts"});
       },
       true},
      {"untracked", "notes/mine.txt", [](Repo& r) { write_file(r.at("notes/mine.txt"), "first edit\n"); }, false},
      {"ignored", "local.env",
       [](Repo& r) {
         // Ignoring through .git/info/exclude avoids adding a .gitignore, which would itself show
         // up in the status.
         write_file(r.at(".git/info/exclude"), "local.env\n");
         write_file(r.at("local.env"), "first edit\n");
       },
       false},
  };
  for (const auto& c : cases) {
    Repo repo;
    c.prepare(repo);
    // The execute bit is set before the capture and checked after the restore, so a copy must
    // bring back the file's mode as well as its bytes.
    fs::permissions(repo.at(c.path), fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    auto b = capture_workspace_baseline(repo.r());
    ASSERT_TRUE(b) << c.what;
    ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
    if (c.deleted) {
      ASSERT_TRUE(delete_workspace_file(repo.r(), c.path)) << c.what;
    } else {
      ASSERT_TRUE(write_workspace_file(repo.r(), c.path, "agent\n")) << c.what;
      // Copying again before this second write would replace "first edit\n" with "agent\n", and
      // the restore would bring back the agent's text.
      ASSERT_TRUE(write_workspace_file(repo.r(), c.path, "agent again\n")) << c.what;  // the first copy stays
    }
    auto r = restore_workspace_checkpoint(repo.r(), b->git_status);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(r->restored, std::vector<std::string>{c.path}) << c.what;
    EXPECT_EQ(read_file(repo.at(c.path)), "first edit\n") << c.what;
    EXPECT_EQ(fs::status(repo.at(c.path)).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << c.what;
    // The copy stays the checkpoint's: a later change by anything comes back too.
    write_file(repo.at(c.path), "second edit\n");
    auto again = restore_workspace_checkpoint(repo.r(), b->git_status);
    ASSERT_TRUE(again) << c.what;
    EXPECT_EQ(again->restored, std::vector<std::string>{c.path}) << c.what;
    EXPECT_EQ(read_file(repo.at(c.path)), "first edit\n") << c.what;
    // A file that already equals its copy is not reported, so restored names what was actually
    // changed back and repeating a restore is harmless.
    EXPECT_EQ(restore_json(repo.r(), b->git_status), R"({"restored":[],"skipped":[],"created_removed":[],"not_restored":[]})") << c.what;
  }
}

// What an agent's own command does: the runner, gated, with a fresh request id.
void agent_runs(const Repo& repo, const std::string& command) {
  // The static counter runs on across tests, giving "restore-test-1", "restore-test-2" and so on,
  // so no request id repeats within the process. The ASSERT macros need a void function, and a
  // failure returns from this helper but not from the calling test.
  static int next = 0;
  auto ran = run_workspace_command(repo.r(), command, "restore-test-" + std::to_string(++next), 60000);
  ASSERT_TRUE(ran) << command << ": " << ran.error();
  ASSERT_EQ(ran->exit_code, 0) << command << ": " << ran->err;
}

// A command changes files without going through write_workspace_file, so no copy can be taken just
// before the write. What comes back must have been kept at the capture, which covers changed,
// staged and untracked files but not ignored ones.
TEST(Restore, AFileGitHoldsNoCheckpointVersionOfComesBackAfterACommandOrIsNamed) {
  Repo repo;
  write_file(repo.at(".git/info/exclude"), "local.env\n");
  write_file(repo.at("README.md"), "edited before\n");                 // changed at the checkpoint
  write_file(repo.at("src/main.ts"), "staged before\n");
  git(repo.root, {"add", "src/main.ts"});                              // staged at the checkpoint
  write_file(repo.at("notes/mine.txt"), "untracked before\n");        // the user's own
  write_file(repo.at("local.env"), "ignored before\n");               // ignored: no copy at the capture
  write_file(repo.at("docs/guide.md"), "edited, then removed\n");
  // The source for the cp commands has to exist before the capture; being in the baseline, it does
  // not turn up under skipped.
  write_file(repo.at("b.txt"), "agent text\n");
  auto b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(b) << b.error();
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  agent_runs(repo, "cp b.txt README.md");
  agent_runs(repo, "cp b.txt src/main.ts");
  agent_runs(repo, "cp b.txt notes/mine.txt");
  agent_runs(repo, "cp b.txt local.env");
  agent_runs(repo, "rm docs/guide.md");

  EXPECT_EQ(restore_json(repo.r(), b->git_status),
            R"({"restored":["README.md","docs/guide.md","notes/mine.txt","src/main.ts"],"skipped":[],"created_removed":[],"not_restored":["local.env"]})");
  EXPECT_EQ(read_file(repo.at("README.md")), "edited before\n");
  EXPECT_EQ(read_file(repo.at("src/main.ts")), "staged before\n");
  // Restoring src/main.ts from its copy leaves the user's staging alone: it is still the one
  // staged path, and README.md has not been added to the index.
  EXPECT_EQ(git(repo.root, {"diff", "--cached", "--name-only"}).out, "src/main.ts\n");
  EXPECT_EQ(read_file(repo.at("notes/mine.txt")), "untracked before\n");
  EXPECT_EQ(read_file(repo.at("docs/guide.md")), "edited, then removed\n");
  // The agent's text is still there, which is why local.env stands under not_restored: a change
  // that cannot be undone has to be named.
  EXPECT_EQ(read_file(repo.at("local.env")), "agent text\n");
  // An ignored file the workspace's own write changes is copied first, and comes back.
  write_file(repo.at("local.env"), "ignored before\n");
  b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  ASSERT_TRUE(write_workspace_file(repo.r(), "local.env", "agent\n"));
  EXPECT_EQ(restore_json(repo.r(), b->git_status), R"({"restored":["local.env"],"skipped":[],"created_removed":[],"not_restored":[]})");
  EXPECT_EQ(read_file(repo.at("local.env")), "ignored before\n");
}

// A created file did not exist at the checkpoint, so no later write may make it something to
// restore. If the text before the second write were kept as a checkpoint copy, "agent\n" would
// reappear after the removal.
TEST(Restore, AFileTheAgentCreatedIsOnlyRemovedWhateverItDidToItSince) {
  struct Case {
    const char* what;
    std::function<void(Repo&)> then;
    const char* answer;
  };
  // The answers separate three situations. A rewritten file is removed and named, one already gone
  // is not named at all, and one that Git ignores is still found, because removal follows the
  // created list and not the Git status.
  const std::vector<Case> cases = {
      {"written", [](Repo& r) { ASSERT_TRUE(write_workspace_file(r.r(), "made.txt", "agent again\n")); },
       R"({"restored":[],"skipped":[],"created_removed":["made.txt"],"not_restored":[]})"},
      {"written, then removed",
       [](Repo& r) {
         ASSERT_TRUE(write_workspace_file(r.r(), "made.txt", "agent again\n"));
         agent_runs(r, "rm made.txt");
       },
       R"({"restored":[],"skipped":[],"created_removed":[],"not_restored":[]})"},
      {"ignored", [](Repo& r) { write_file(r.at(".git/info/exclude"), "made.txt\n"); },
       R"({"restored":[],"skipped":[],"created_removed":["made.txt"],"not_restored":[]})"},
  };
  for (const auto& c : cases) {
    Repo repo;
    auto b = capture_workspace_baseline(repo.r());
    ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
    ASSERT_TRUE(create_workspace_file(repo.r(), "made.txt", "agent\n"));
    c.then(repo);
    EXPECT_EQ(restore_json(repo.r(), b->git_status), c.answer) << c.what;
    EXPECT_FALSE(fs::exists(repo.at("made.txt"))) << c.what;
  }
}

TEST(Restore, ASubmoduleOrNestedRepositoryTheAgentChangedIsNamedAndItsCreatedFilesGo) {
  Repo repo;
  TempDir upstream;
  git(upstream.path, {"init", "-q"});
  write_file(upstream.path / "lib.txt", "library\n");
  git(upstream.path, {"add", "lib.txt"});
  git(upstream.path, {"commit", "-q", "-m", "lib"});
  // Recent Git versions refuse to clone a submodule from a local path unless the file protocol is
  // allowed, so the setting is passed for this one command.
  git(repo.root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", upstream.path.string(), "sub"});
  git(repo.root, {"commit", "-q", "-m", "sub"});
  fs::create_directories(repo.at("nested"));
  git(repo.at("nested"), {"init", "-q"});
  write_file(repo.at("nested/tracked.txt"), "nested\n");
  git(repo.at("nested"), {"add", "tracked.txt"});
  git(repo.at("nested"), {"commit", "-q", "-m", "nested"});
  write_file(repo.at("nested/kept.txt"), "the user's\n");
  auto b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(b) << b.error();
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  ASSERT_TRUE(create_workspace_file(repo.r(), "nested/made.txt", "agent\n"));
  ASSERT_TRUE(create_workspace_file(repo.r(), "sub/made.txt", "agent\n"));
  // Once the created files are gone, both inner repositories are as they were at the capture, so
  // neither is named under not_restored.
  EXPECT_EQ(restore_json(repo.r(), b->git_status),
            R"({"restored":[],"skipped":[],"created_removed":["nested/made.txt","sub/made.txt"],"not_restored":[]})");
  EXPECT_FALSE(fs::exists(repo.at("nested/made.txt")));
  EXPECT_FALSE(fs::exists(repo.at("sub/made.txt")));
  EXPECT_EQ(read_file(repo.at("nested/kept.txt")), "the user's\n");

  // The user's own file in the nested repository comes back; tracked files
  // the restore cannot set back from outside are named, not "restored".
  agent_runs(repo, "cp README.md nested/kept.txt");
  ASSERT_TRUE(write_workspace_file(repo.r(), "sub/lib.txt", "agent\n"));
  ASSERT_TRUE(write_workspace_file(repo.r(), "nested/tracked.txt", "agent\n"));
  // The answer depends on who tracks the file. nested/kept.txt is untracked and comes back, while
  // changes to files tracked by the inner repositories are reported by repository, as "sub" and
  // not "sub/lib.txt".
  EXPECT_EQ(restore_json(repo.r(), b->git_status),
            R"({"restored":["nested/kept.txt"],"skipped":[],"created_removed":[],"not_restored":["sub","nested"]})");
  EXPECT_EQ(read_file(repo.at("nested/kept.txt")), "the user's\n");
  EXPECT_EQ(read_file(repo.at("sub/lib.txt")), "agent\n");
}

// The shell's resident memory in bytes.
std::size_t resident_bytes() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // The line has the form "VmRSS:   2048 kB". Dropping the six characters of the label leaves
    // the number; stoull skips the blanks before it and stops at the unit, so 2048 becomes 2097152
    // bytes.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST(Restore, CopiesOfLargeFilesStayOutOfMemory) {
  Repo repo;
  // Forty tracked and ten untracked files of 15 MiB make 750 MiB in all. The limit below is 64
  // MiB, so holding even five of them in memory, 75 MiB, would fail the test.
  const std::string big(15 * 1024 * 1024, 'x');
  for (int i = 0; i < 40; ++i) write_file(repo.at("big/t" + std::to_string(i) + ".bin"), big);
  git(repo.root, {"add", "big"});
  git(repo.root, {"commit", "-q", "-m", "big"});
  for (int i = 0; i < 10; ++i) write_file(repo.at("big/u" + std::to_string(i) + ".bin"), big);  // untracked: copied
  const std::size_t before = resident_bytes();
  auto b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(b) << b.error();
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  // Tracked files go through the workspace's own delete and the ten untracked ones through a
  // command, so both ways of losing a file are measured.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(delete_workspace_file(repo.r(), "big/t" + std::to_string(i) + ".bin"));
  agent_runs(repo, "rm -r big");
  const std::size_t grown = resident_bytes() - std::min(before, resident_bytes());
  EXPECT_LT(grown, std::size_t{64} << 20) << "the copies grew the shell by " << (grown >> 20) << " MiB";
  auto r = restore_workspace_checkpoint(repo.r(), b->git_status);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->restored.size(), 50u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two 15 MiB strings, as EXPECT_EQ
  // would try to do.
  EXPECT_TRUE(read_file(repo.at("big/t7.bin")) == big);
  EXPECT_TRUE(read_file(repo.at("big/u3.bin")) == big);
}

TEST(Restore, ACaptureForgetsTheCopiesOfTheCheckpointBefore) {
  Repo repo;
  write_file(repo.at("README.md"), "first edit\n");
  auto b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  ASSERT_TRUE(write_workspace_file(repo.r(), "README.md", "agent\n"));
  // The agent's text is on disk at this second capture and so becomes the checkpoint state. A
  // leftover copy from the first capture would wrongly bring "first edit\n" back.
  b = capture_workspace_baseline(repo.r());
  EXPECT_EQ(restore_json(repo.r(), b->git_status), R"({"restored":[],"skipped":[],"created_removed":[],"not_restored":[]})");
  EXPECT_EQ(read_file(repo.at("README.md")), "agent\n");
}

TEST(Restore, StagedChangesAndMovesComeBackAndWhatStaysIsNamed) {
  Repo repo;
  auto b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(b) << b.error();
  // What an agent's commands may do: stage an edit, stage a deletion, move a file, add one.
  write_file(repo.at("README.md"), "agent edit\n");
  git(repo.root, {"add", "README.md"});
  git(repo.root, {"rm", "-q", "docs/guide.md"});
  git(repo.root, {"mv", "src/main.ts", "src/moved.ts"});
  write_file(repo.at("added.txt"), "added\n");
  git(repo.root, {"add", "added.txt"});
  EXPECT_EQ(restore_json(repo.r(), b->git_status),
            R"({"restored":["README.md","docs/guide.md","src/main.ts"],"skipped":["added.txt","src/moved.ts"],"created_removed":[],"not_restored":[]})");
  EXPECT_EQ(read_file(repo.at("README.md")), "# App\n");
  EXPECT_EQ(read_file(repo.at("docs/guide.md")), "guide\n");
  EXPECT_EQ(read_file(repo.at("src/main.ts")), "export const x = 1;\n");
  EXPECT_EQ(read_file(repo.at("src/moved.ts")), "export const x = 1;\n");
  EXPECT_EQ(read_file(repo.at("added.txt")), "added\n");
  // Staged changes to README.md and docs/guide.md are undone in the index too, not just on disk.
  // The added file and the new name of the moved one have no version in HEAD, so they stay both on
  // disk and staged.
  EXPECT_EQ(git(repo.root, {"diff", "--cached", "--name-only"}).out, "added.txt\nsrc/moved.ts\n");
}

// No capture is made here, so a restore needs no checkpoint. With nothing in the baseline, the
// fixture's links count as new and appear under skipped.
TEST(Restore, AnEmptyBaselineSetsEveryChangedTrackedFileBack) {
  Repo repo;
  write_file(repo.at("README.md"), "x\n");
  write_file(repo.at("src/main.ts"), "y\n");
  EXPECT_EQ(restore_json(repo.r(), {}),
            R"({"restored":["README.md","src/main.ts"],"skipped":["dangling","out_dir","out_file"],"created_removed":[],"not_restored":[]})");
  EXPECT_EQ(read_file(repo.at("src/main.ts")), "export const x = 1;\n");
}

TEST(Restore, NonAsciiNamesQuotedNamesAndRenamesRestore) {
  Repo repo;
  // By default Git prints names like these quoted, with non-ASCII bytes and tabs as escapes. A
  // restore that took the quoted form for a path would miss the file; "a b.txt" checks that blanks
  // do not split a name.
  for (const char* name : {"grüße.txt", "a b.txt", "plain.txt", "tab\there.txt"}) write_file(repo.at(name), "v1\n");
  git(repo.root, {"add", "."});
  git(repo.root, {"commit", "-q", "-m", "names"});
  auto b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(b) << b.error();
  for (const char* name : {"grüße.txt", "a b.txt", "tab\there.txt"}) write_file(repo.at(name), "v2\n");
  // A rename is handled as two paths: the old name returns with "v1\n", while the new one has no
  // committed version and is left in place under skipped.
  git(repo.root, {"mv", "plain.txt", "renamed é.txt"});
  write_file(repo.at("renamed é.txt"), "v2\n");
  auto r = restore_workspace_checkpoint(repo.r(), b->git_status);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->restored, (std::vector<std::string>{"a b.txt", "grüße.txt", "plain.txt", "tab\there.txt"}));
  EXPECT_EQ(r->skipped, (std::vector<std::string>{"renamed é.txt"}));
  for (const char* name : {"grüße.txt", "a b.txt", "tab\there.txt", "plain.txt"}) {
    EXPECT_EQ(read_file(repo.at(name)), "v1\n") << name;
  }
}

// Being on the created list is not enough for removal: once the file is in the index it is kept
// and moves from created_removed to skipped.
TEST(Restore, AStagedAgentFileIsLeftAndNamedNotDeleted) {
  Repo repo;
  auto b = capture_workspace_baseline(repo.r());
  ASSERT_TRUE(create_workspace_file(repo.r(), "staged.txt", "agent\n"));
  git(repo.root, {"add", "staged.txt"});
  EXPECT_EQ(restore_json(repo.r(), b->git_status), R"({"restored":[],"skipped":["staged.txt"],"created_removed":[],"not_restored":[]})");
  EXPECT_TRUE(fs::exists(repo.at("staged.txt")));
}

TEST(Restore, Refusals) {
  TempDir plain;
  EXPECT_EQ(restore_json(plain.path.string(), {}), "!workspace is not a Git repository");
  EXPECT_EQ(restore_json((plain.path / "none").string(), {}),
            "!workspace is not a directory: " + (plain.path / "none").string());
  Repo repo;
  write_file(repo.at("README.md"), "agent edit\n");
  write_file(repo.at("src/main.ts"), "agent edit\n");
  // The refusal must come before anything is changed. src/main.ts lies inside the folder that was
  // passed, and its edit is still there afterwards.
  EXPECT_EQ(restore_json(repo.at("src").string(), {}), "!workspace is not the top folder of its Git repository");
  EXPECT_EQ(read_file(repo.at("README.md")), "agent edit\n");
  EXPECT_EQ(read_file(repo.at("src/main.ts")), "agent edit\n");
}

// The file is created under the real path and the restore runs through the alias, so the created
// list has to be found by the resolved root and not by the path as given.
TEST(Restore, ASymlinkedAliasRestoresAndFindsTheAgentFiles) {
  Repo repo;
  const std::string alias = (repo.tmp.path / "alias").string();
  fs::create_symlink(repo.root, alias);
  auto b = capture_workspace_baseline(alias);
  ASSERT_TRUE(create_workspace_file(repo.r(), "made.txt", ""));
  EXPECT_EQ(restore_json(alias, b->git_status), R"({"restored":[],"skipped":[],"created_removed":["made.txt"],"not_restored":[]})");
}

}  // namespace
}  // namespace lq
