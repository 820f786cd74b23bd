// The sixteen commands through the command table, as the bridge calls them.
#include "workspace/workspace_commands.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fixture.h"
#include "workspace/command_runner.h"

namespace lq {
namespace {

using namespace lq::test;
using namespace std::chrono_literals;

struct Answered {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Result<json>> result;
  std::thread::id thread;
  bool wait(std::chrono::milliseconds limit = 20s) {
    std::unique_lock l(m);
    return cv.wait_for(l, limit, [&] { return result.has_value(); });
  }
  std::string text() { return result->ok() ? result->value().dump() : "!" + result->error(); }
};

class Commands : public ::testing::Test {
 protected:
  Commands() { register_workspace_commands(table); }

  std::shared_ptr<Answered> send(const std::string& name, json args, const std::string& window = "main") {
    auto a = std::make_shared<Answered>();
    bool known = table.dispatch(CommandCall{name, std::move(args), false, {window}}, [a](Result<json> r) {
      std::lock_guard l(a->m);
      a->result = std::move(r);
      a->thread = std::this_thread::get_id();
      a->cv.notify_all();
    });
    EXPECT_TRUE(known) << name;
    return a;
  }

  std::string call(const std::string& name, json args, const std::string& window = "main") {
    auto a = send(name, std::move(args), window);
    EXPECT_TRUE(a->wait()) << name;
    return a->text();
  }

  CommandTable table;
};

TEST_F(Commands, AllSixteenAreRegistered) {
  std::vector<std::string> want = {"approve_workspace_agent_mutations", "cancel_workspace_command",
                                   "capture_workspace_baseline",        "create_workspace_file",
                                   "delete_workspace_file",             "dispatch_workspace_capability",
                                   "inspect_workspace",                 "list_workspace_files",
                                   "prepare_workspace",                 "read_workspace_file",
                                   "restore_workspace_checkpoint",      "run_workspace_check",
                                   "run_workspace_command",             "run_workspace_terminal",
                                   "workspace_authority_status",        "write_workspace_file"};
  EXPECT_EQ(table.names(), want);
}

TEST_F(Commands, TheNineThatWaitOnChildrenAnswerFromAWorker) {
  Repo repo;
  const std::string root = repo.r();
  const json base = {{"root", root}};
  struct Case {
    std::string name;
    json args;
    bool worker;
  };
  std::vector<Case> cases = {
      {"list_workspace_files", base, false},
      {"read_workspace_file", {{"root", root}, {"relative", "README.md"}}, false},
      {"write_workspace_file", {{"root", root}, {"relative", "README.md"}, {"content", "x"}}, false},
      {"create_workspace_file", {{"root", root}, {"relative", "n.txt"}, {"content", "x"}}, false},
      {"delete_workspace_file", {{"root", root}, {"relative", "README.md"}}, true},
      {"inspect_workspace", base, true},
      {"prepare_workspace", base, true},
      {"run_workspace_check", {{"root", root}, {"check", "format"}}, true},
      {"run_workspace_command", {{"root", root}, {"command", "git status"}, {"requestId", "w"}, {"timeoutMs", 1000u}}, true},
      {"run_workspace_terminal", {{"root", root}, {"command", "git status"}}, true},
      {"cancel_workspace_command", {{"requestId", "none"}}, false},
      {"capture_workspace_baseline", base, true},
      {"workspace_authority_status", base, false},
      {"approve_workspace_agent_mutations", base, false},
      {"restore_workspace_checkpoint", {{"root", root}, {"baselineStatus", json::array()}}, true},
      {"dispatch_workspace_capability",
       {{"root", root}, {"capability", "nope"}, {"arguments", nullptr}, {"requestId", "d"}, {"timeoutMs", 0u}},
       true},
  };
  for (auto& c : cases) {
    auto a = send(c.name, c.args);
    ASSERT_TRUE(a->wait()) << c.name;
    EXPECT_EQ(a->thread != std::this_thread::get_id(), c.worker) << c.name;
  }
}

TEST_F(Commands, ResultsSerialiseAsTheirRecords) {
  Repo repo;
  const std::string root = repo.r();
  EXPECT_EQ(call("read_workspace_file", {{"root", root}, {"relative", "README.md"}}), R"("# App\n")");
  EXPECT_EQ(call("list_workspace_files", {{"root", root}}), R"(["docs/guide.md","out_file","README.md","src/main.ts"])");
  EXPECT_EQ(call("workspace_authority_status", {{"root", root}}), R"({"checkpoint_present":false,"approved":false})");
  EXPECT_EQ(call("cancel_workspace_command", {{"requestId", "none"}}), "false");
  auto baseline = json::parse(call("capture_workspace_baseline", {{"root", root}}));
  EXPECT_EQ(baseline["git_status"], json::array({"?? dangling", "?? out_dir", "?? out_file"}));
  EXPECT_EQ(call("approve_workspace_agent_mutations", {{"root", root}}), "true");
  EXPECT_EQ(call("write_workspace_file", {{"root", root}, {"relative", "README.md"}, {"content", "x"}}), "null");
  EXPECT_EQ(call("create_workspace_file", {{"root", root}, {"relative", "n.txt"}, {"content", ""}}), "null");
  EXPECT_EQ(call("delete_workspace_file", {{"root", root}, {"relative", "docs/guide.md"}}), "null");
  EXPECT_EQ(call("restore_workspace_checkpoint", {{"root", root}, {"baselineStatus", baseline["git_status"]}}),
            R"({"restored":["README.md","docs/guide.md"],"skipped":[],"created_removed":["n.txt"],"not_restored":[]})");
  EXPECT_EQ(call("run_workspace_check", {{"root", "/nonexistent"}, {"check", "Build"}}), "!check is not allowed: Build");
  auto inspection = json::parse(call("inspect_workspace", {{"root", root}}));
  EXPECT_EQ(inspection["project_type"], json(nullptr));
  EXPECT_EQ(inspection["git"], json(true));
  EXPECT_EQ(call("dispatch_workspace_capability", {{"root", root},
                                                   {"capability", "workspace.read_file"},
                                                   {"arguments", {{"relative", "README.md"}}},
                                                   {"requestId", "r"},
                                                   {"timeoutMs", 0u}}),
            R"({"capability":"workspace.read_file","ok":true,"output":"# App\n","exit_code":0,"timed_out":false,"cancelled":false})");
}

TEST_F(Commands, ArgumentsAreReadUnderTheirKeysInOrder) {
  EXPECT_EQ(call("run_workspace_command", {{"root", "/r"}, {"command", "ls"}, {"timeoutMs", 1u}}),
            "!invalid args `requestId` for command `run_workspace_command`: command run_workspace_command missing "
            "required key requestId");
  EXPECT_EQ(call("run_workspace_command", {{"root", "/r"}, {"command", "ls"}, {"requestId", "x"}, {"timeoutMs", -1}}),
            "!invalid args `timeoutMs` for command `run_workspace_command`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(call("restore_workspace_checkpoint", {{"root", "/r"}, {"baselineStatus", "x"}}),
            "!invalid args `baselineStatus` for command `restore_workspace_checkpoint`: invalid type: string \"x\", "
            "expected a sequence");
  EXPECT_EQ(call("dispatch_workspace_capability", {{"root", "/r"}, {"capability", "c"}, {"requestId", "x"}}),
            "!invalid args `arguments` for command `dispatch_workspace_capability`: command "
            "dispatch_workspace_capability missing required key arguments");
  EXPECT_EQ(call("write_workspace_file", {{"root", "/r"}, {"relative", "a"}}),
            "!invalid args `content` for command `write_workspace_file`: command write_workspace_file missing required "
            "key content");
  EXPECT_EQ(call("cancel_workspace_command", {{"request_id", "x"}}),
            "!invalid args `requestId` for command `cancel_workspace_command`: command cancel_workspace_command missing "
            "required key requestId");
}

TEST_F(Commands, DirectEditsAndApprovalOnlyFromTheMainWindow) {
  Repo repo;
  const std::string root = repo.r();
  ASSERT_EQ(call("capture_workspace_baseline", {{"root", root}}).substr(0, 1), "{");
  for (const char* window : {"sidekick", "sidekick-preview", "anvil", ""}) {
    EXPECT_EQ(call("approve_workspace_agent_mutations", {{"root", root}}, window), "!" + std::string(kMainWindowOnly));
    EXPECT_EQ(call("write_workspace_file", {{"root", root}, {"relative", "README.md"}, {"content", "x"}}, window),
              "!" + std::string(kMainWindowOnly));
    EXPECT_EQ(call("create_workspace_file", {{"root", root}, {"relative", "n.txt"}, {"content", "x"}}, window),
              "!" + std::string(kMainWindowOnly));
    EXPECT_EQ(call("delete_workspace_file", {{"root", root}, {"relative", "README.md"}}, window),
              "!" + std::string(kMainWindowOnly));
  }
  EXPECT_EQ(call("workspace_authority_status", {{"root", root}}, "sidekick"),
            R"({"checkpoint_present":true,"approved":false})");
  // From main, the direct edits pass the same gate as the capabilities.
  EXPECT_EQ(call("write_workspace_file", {{"root", root}, {"relative", "README.md"}, {"content", "x"}}),
            "!provider edits require explicit native approval after the checkpoint");
  EXPECT_EQ(call("approve_workspace_agent_mutations", {{"root", root}}), "true");
  EXPECT_EQ(call("write_workspace_file", {{"root", root}, {"relative", "README.md"}, {"content", "x"}}), "null");
  EXPECT_EQ(read_file(repo.at("README.md")), "x");
}

// The bridge form of "a long run does not delay other commands, and cancel reaches it".
TEST_F(Commands, ALongRunDelaysNothingAndCancelReachesIt) {
  Repo repo;
  const std::string root = repo.r();
  call("capture_workspace_baseline", {{"root", root}});
  call("approve_workspace_agent_mutations", {{"root", root}});
  auto run = send("run_workspace_command",
                  {{"root", root}, {"command", "sleep 30"}, {"requestId", "long-1"}, {"timeoutMs", 600000u}});
  bool registered = false;
  for (int i = 0; i < 500 && !registered; ++i) {
    registered = command_registry().with([](CommandRegistry& r) { return r.count("long-1") > 0; }).value_or(false);
    if (!registered) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(registered);
  // Main-thread commands answer at once, before the run ends.
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(call("workspace_authority_status", {{"root", root}}), R"({"checkpoint_present":true,"approved":true})");
  EXPECT_EQ(call("read_workspace_file", {{"root", root}, {"relative", "README.md"}}), R"("# App\n")");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  EXPECT_FALSE(run->wait(0ms));
  EXPECT_EQ(call("cancel_workspace_command", {{"requestId", "long-1"}}), "true");
  ASSERT_TRUE(run->wait());
  auto result = json::parse(run->text());
  EXPECT_EQ(result["cancelled"], json(true));
  EXPECT_EQ(result["timed_out"], json(false));
  EXPECT_EQ(result["exit_code"], json(1));
  EXPECT_EQ(result["command"], json("sleep 30"));
}

}  // namespace
}  // namespace lq
