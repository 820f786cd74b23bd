/*
 * Calls workspace capabilities by name against a Git repository on disk and compares the full JSON
 * answer or the exact error text. The checks follow the dispatcher's order of refusal: an unknown
 * name first, then the checkpoint gate for edits, then the arguments. Reads and the fixed Git
 * queries pass without a checkpoint, while edits and other commands need a captured baseline and
 * then an approval, in that order. Later calls in a test can depend on files that earlier calls
 * left behind. The final check cancels a running command from another thread, and the two sides
 * meet in the shared command registry through the request id.
 */
#include "workspace/capability_dispatcher.h"

#include <future>
#include <thread>

#include "fixture.h"
#include "workspace/authority.h"
#include "workspace/command_runner.h"

namespace lq {
namespace {

using namespace lq::test;
using namespace std::chrono_literals;


// Folds both outcomes into one string so that a single comparison covers them: a success becomes
// its JSON text, a failure becomes "!" plus the error. The default id can be reused because these
// calls run one after another; two running commands with the same id would collide.
std::string call(const std::string& root, const std::string& capability, const json& args,
                 const std::string& id = "cap-1", std::uint64_t ms = 5000) {
  auto r = dispatch_workspace_capability(root, capability, args, id, ms);
  return r ? json(*r).dump() : "!" + r.error();
}

TEST(Dispatcher, UnknownNamesReadNothing) {
  // Each name misses a real one by a small change, such as a hyphen, a capital letter, a lost
  // prefix or a trailing space, so matching must be exact. The root does not exist, and getting
  // the name error instead of a root error shows that the name is checked before the folder is
  // touched.
  for (const char* name : {"workspace_git_status", "workspace.git-status", "workspace.Read_file", "git_status", "",
                           "workspace.read_file "}) {
    EXPECT_EQ(call("/nonexistent", name, json::object()), std::string("!unknown workspace capability: ") + name);
  }
  EXPECT_EQ(workspace_capabilities().size(), 9u);
}

TEST(Dispatcher, TheGitCapabilitiesRunTheQueriesWithoutACheckpoint) {
  Repo repo;
  write_file(repo.at("README.md"), "changed\n");
  EXPECT_EQ(call(repo.r(), "workspace.git_status", nullptr),
            R"({"capability":"workspace.git_status","ok":true,"output":" M README.md\n?? dangling\n?? out_dir\n?? out_file\n","exit_code":0,"timed_out":false,"cancelled":false})");
  auto diff = dispatch_workspace_capability(repo.r(), "workspace.git_diff", json::object(), "cap-2", 5000);
  ASSERT_TRUE(diff) << diff.error();
  EXPECT_NE(diff->output.find("+changed"), std::string::npos);
  auto stat = dispatch_workspace_capability(repo.r(), "workspace.git_diff_stat", json::object(), "cap-3", 5000);
  ASSERT_TRUE(stat) << stat.error();
  // Replacing the single line of README.md counts as one insertion plus one deletion, hence 2.
  EXPECT_NE(stat->output.find("README.md | 2"), std::string::npos);
  auto log = dispatch_workspace_capability(repo.r(), "workspace.git_log", json::object(), "cap-4", 5000);
  ASSERT_TRUE(log) << log.error();
  EXPECT_NE(log->output.find("fixture"), std::string::npos);
  // The text equals one of the fixed queries, so run_command lets it through with no checkpoint
  // and gives the same output as workspace.git_status above.
  auto via_run = dispatch_workspace_capability(repo.r(), "workspace.run_command", json{{"command", "git status"}},
                                               "cap-5", 5000);
  ASSERT_TRUE(via_run) << via_run.error();
  EXPECT_EQ(via_run->output, " M README.md\n?? dangling\n?? out_dir\n?? out_file\n");

  TempDir plain;
  EXPECT_EQ(call(plain.path.string(), "workspace.git_status", json::object()),
            "!attach a Git workspace before running terminal commands");
}

TEST(Dispatcher, ReadNeedsNoCheckpointAndReadsItsArgument) {
  Repo repo;
  // Unknown keys such as "ignored" do not cause a refusal.
  EXPECT_EQ(call(repo.r(), "workspace.read_file", json{{"relative", "README.md"}, {"ignored", 1}}),
            R"({"capability":"workspace.read_file","ok":true,"output":"# App\n","exit_code":0,"timed_out":false,"cancelled":false})");
  const std::string bad = "!capability argument 'relative' must be a non-empty string";
  // Empty text, a wrong type, a missing key and argument values that are not objects at all share
  // one message.
  for (const json& args : {json{{"relative", ""}}, json{{"relative", 3}}, json::object(), json::array(), json(nullptr)}) {
    EXPECT_EQ(call(repo.r(), "workspace.read_file", args), bad) << args.dump();
  }
  EXPECT_EQ(call(repo.r(), "workspace.read_file", json{{"relative", "out_file"}}),
            "!file is outside the attached workspace");
  // For run_command the argument is checked before the gate: this repository has no checkpoint,
  // yet the answer is about 'command'. Edits work the other way round, as the next test shows.
  EXPECT_EQ(call(repo.r(), "workspace.run_command", json::object()),
            "!capability argument 'command' must be a non-empty string");
}

TEST(Dispatcher, TheGateComesBeforeAnyArgumentOfAnEdit) {
  Repo repo;
  for (const char* cap : {"workspace.write_existing_file", "workspace.create_file", "workspace.delete_file"}) {
    // The arguments range from missing through not an object to fully valid. All three give the
    // checkpoint error, so the gate must answer before any argument is looked at.
    for (const json& args : {json::object(), json(5), json{{"relative", "x.txt"}, {"content", "x"}}}) {
      EXPECT_EQ(call(repo.r(), cap, args), "!" + kNoCheckpoint) << cap << " " << args.dump();
    }
  }
  EXPECT_EQ(call(repo.r(), "workspace.run_command", json{{"command", "npm run build"}}), "!" + kNoCheckpoint);
  ASSERT_TRUE(capture_workspace_baseline(repo.r()));
  // With a baseline but no approval the refusal changes its text, and it still comes before the
  // missing arguments are noticed.
  EXPECT_EQ(call(repo.r(), "workspace.create_file", json::object()), "!" + kNotApproved);
  // The valid argument set in the loop named x.txt, so a leak through the gate would have left it
  // here.
  EXPECT_FALSE(fs::exists(repo.at("x.txt")));
}

TEST(Dispatcher, EditsAfterApproval) {
  Repo repo;
  ASSERT_TRUE(capture_workspace_baseline(repo.r()));
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  EXPECT_EQ(call(repo.r(), "workspace.create_file", json{{"relative", "new.txt"}}),
            "!capability argument 'content' must be a string");
  EXPECT_EQ(call(repo.r(), "workspace.create_file", json{{"relative", ""}, {"content", "x"}}),
            "!capability argument 'relative' must be a non-empty string");
  // Content may be empty but must be present and a string, whereas 'relative' must not be empty.
  EXPECT_EQ(call(repo.r(), "workspace.create_file", json{{"relative", "new.txt"}, {"content", ""}}),
            R"({"capability":"workspace.create_file","ok":true,"output":"file created","exit_code":0,"timed_out":false,"cancelled":false})");
  EXPECT_EQ(read_file(repo.at("new.txt")), "");
  EXPECT_EQ(call(repo.r(), "workspace.write_existing_file", json{{"relative", "README.md"}, {"content", "edited"}}),
            R"({"capability":"workspace.write_existing_file","ok":true,"output":"existing UTF-8 file updated","exit_code":0,"timed_out":false,"cancelled":false})");
  EXPECT_EQ(read_file(repo.at("README.md")), "edited");
  EXPECT_EQ(call(repo.r(), "workspace.write_existing_file", json{{"relative", "README.md"}, {"content", 7}}),
            "!capability argument 'content' must be a string");
  // Delete ignores 'content', so the same wrong type that write refuses just above does no harm
  // here.
  EXPECT_EQ(call(repo.r(), "workspace.delete_file", json{{"relative", "docs/guide.md"}, {"content", 7}}),
            R"({"capability":"workspace.delete_file","ok":true,"output":"tracked file deleted","exit_code":0,"timed_out":false,"cancelled":false})");
  EXPECT_FALSE(fs::exists(repo.at("docs/guide.md")));
  // This new.txt came from the create call above and was never added to Git, so it counts as
  // untracked although the dispatcher made it.
  EXPECT_EQ(call(repo.r(), "workspace.delete_file", json{{"relative", "new.txt"}}),
            "!only files already tracked by Git can be deleted through this capability, so the deletion stays "
            "recoverable from a checkpoint");
}

TEST(Dispatcher, CommandOutcomes) {
  Repo repo;
  ASSERT_TRUE(capture_workspace_baseline(repo.r()));
  ASSERT_TRUE(approve_workspace_agent_mutations(repo.r()));
  auto run = [&](const std::string& command) { return call(repo.r(), "workspace.run_command", json{{"command", command}}); };
  // Scripts hold what the command text may not (";", ">").
  write_file(repo.tmp.path / "both.sh", "echo out; echo err >&2; exit 1\n");
  write_file(repo.tmp.path / "err.sh", "echo err >&2\n");
  // "ok" follows the exit code. When both streams hold text they are joined with a newline between
  // them: "out\n" + "\n" + "err\n". With only stderr, as in the next run, no separator is added.
  EXPECT_EQ(run("sh " + (repo.tmp.path / "both.sh").string()),
            R"({"capability":"workspace.run_command","ok":false,"output":"out\n\nerr\n","exit_code":1,"timed_out":false,"cancelled":false})");
  EXPECT_EQ(run("sh " + (repo.tmp.path / "err.sh").string()),
            R"({"capability":"workspace.run_command","ok":true,"output":"err\n","exit_code":0,"timed_out":false,"cancelled":false})");
  EXPECT_EQ(run("true"),
            R"({"capability":"workspace.run_command","ok":true,"output":"","exit_code":0,"timed_out":false,"cancelled":false})");
  EXPECT_EQ(run("echo a > b"), "!command may not use shell chaining or redirection ('>')");

  // Cancel reaches a command a capability started, by its request id.
  auto running = std::async(std::launch::async, [&] {
    return dispatch_workspace_capability(repo.r(), "workspace.run_command", json{{"command", "sleep 30"}}, "cap-cancel",
                                         600000);
  });
  bool registered = false;
  // Cancelling an id that is not yet registered has no effect, so wait until the command shows up,
  // for about 500 * 5 ms = 2.5 seconds at most.
  for (int i = 0; i < 500 && !registered; ++i) {
    registered = command_registry().with([](CommandRegistry& r) { return r.count("cap-cancel") > 0; }).value_or(false);
    if (!registered) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(registered);
  ASSERT_TRUE(*cancel_workspace_command("cap-cancel"));
  // A cancelled command is still an answer and not an error: "ok" is false, exit_code is 1 and
  // only "cancelled" is set.
  auto got = running.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(json(*got).dump(),
            R"({"capability":"workspace.run_command","ok":false,"output":"","exit_code":1,"timed_out":false,"cancelled":true})");
}

}  // namespace
}  // namespace lq
