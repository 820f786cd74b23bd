#include "framework/command_dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>


namespace lq {
namespace {

struct Sample {
  std::string first_field;
  bool second_field;
};
void to_json(json& j, const Sample& s) { j = json{{"first_field", s.first_field}, {"second_field", s.second_field}}; }

// A record passed in: an object with one text field.
struct Named {
  std::string name;
  static Result<Named> from_arg(const json& v) {
    if (!v.is_object() || !v.contains("name") || !v["name"].is_string()) return Err("missing field `name`");
    return Named{v["name"].get<std::string>()};
  }
};

// A table with one command of every argument kind, each echoing what it read.
CommandTable sample_table() {
  CommandTable t;
  t.add("data_dir", Runs::main_thread, [] { return std::string("/data"); });
  t.add("capture_screen", Runs::main_thread, [](std::uint64_t i) { return Result<std::string>(std::to_string(i)); },
        Index{"index"});
  t.add("read_shot_preview", Runs::main_thread, [](std::string p, std::uint32_t m) { return p + ":" + std::to_string(m); },
        Text{"path"}, U32{"max"});
  t.add("sidekick_capture_all", Runs::main_thread,
        [](std::optional<std::string> label) { return label ? *label : std::string("<none>"); }, OptText{"hideLabel"});
  t.add("sidekick_shield", Runs::main_thread, [](bool hide) { return !hide; }, Bool{"hide"});
  t.add("run_workspace_command", Runs::main_thread,
        [](std::string root, std::string command, std::string id, std::uint64_t ms) {
          return root + command + id + std::to_string(ms);
        },
        Text{"root"}, Text{"command"}, Text{"requestId"}, U64{"timeoutMs"});
  t.add("restore_workspace_checkpoint", Runs::main_thread,
        [](std::string, std::vector<std::string> lines) { return lines; }, Text{"root"}, TextList{"baselineStatus"});
  t.add("dispatch_workspace_capability", Runs::main_thread, [](json a) { return a; }, AnyJson{"arguments"});
  t.add("engine_start", Runs::main_thread, [](Named n) { return n.name; }, Record<Named>{"spec"});
  t.add("sidekick_status", Runs::main_thread, [] { return Sample{"x", true}; });
  t.add("sidekick_ready", Runs::main_thread, [] {});
  t.add("delete_shot", Runs::main_thread, [](std::string) -> Status { return Err("no such screenshot: gone"); },
        Text{"path"});
  return t;
}

struct Case {
  std::string name;
  std::string args;  // JSON text of the argument object
  std::string want;  // JSON text of the result, or the error text prefixed with "!"
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " " << c.args; }

class DispatchTable : public ::testing::TestWithParam<Case> {};

TEST_P(DispatchTable, AnswersResultOrExactErrorText) {
  const Case& c = GetParam();
  auto table = sample_table();
  std::optional<Result<json>> got;
  CommandCall call{c.name, json::parse(c.args), false, {"main"}};
  ASSERT_TRUE(table.dispatch(call, [&](Result<json> r) {
    ASSERT_FALSE(got) << "answered twice";
    got = std::move(r);
  }));
  ASSERT_TRUE(got);
  if (c.want.rfind("!", 0) == 0) {
    ASSERT_FALSE(got->ok()) << got->value().dump();
    EXPECT_EQ(got->error(), c.want.substr(1));
  } else {
    ASSERT_TRUE(got->ok()) << got->error();
    EXPECT_EQ(got->value().dump(), c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DispatchTable,
    ::testing::Values(
        Case{"data_dir", "{}", R"("/data")"},
        Case{"data_dir", R"({"extra":1})", R"("/data")"},
        Case{"capture_screen", R"({"index":3})", R"("3")"},
        Case{"capture_screen", R"({"index":"0"})",
             "!invalid args `index` for command `capture_screen`: invalid type: string \"0\", expected usize"},
        Case{"capture_screen", R"({"index":-1})",
             "!invalid args `index` for command `capture_screen`: invalid value: integer `-1`, expected usize"},
        Case{"capture_screen", R"({"index":1.5})",
             "!invalid args `index` for command `capture_screen`: invalid type: floating point `1.5`, expected usize"},
        Case{"capture_screen", "{}",
             "!invalid args `index` for command `capture_screen`: command capture_screen missing required key index"},
        Case{"read_shot_preview", R"({"path":"a","max":4294967295})", R"("a:4294967295")"},
        Case{"read_shot_preview", R"({"path":"a","max":4294967296})",
             "!invalid args `max` for command `read_shot_preview`: invalid value: integer `4294967296`, expected u32"},
        // The first failing key in declared order is the one reported.
        Case{"read_shot_preview", R"({"max":"x"})",
             "!invalid args `path` for command `read_shot_preview`: command read_shot_preview missing required key path"},
        Case{"sidekick_capture_all", "{}", R"("<none>")"},
        Case{"sidekick_capture_all", R"({"hideLabel":null})", R"("<none>")"},
        Case{"sidekick_capture_all", R"({"hideLabel":"sidekick"})", R"("sidekick")"},
        Case{"sidekick_capture_all", R"({"hideLabel":7})",
             "!invalid args `hideLabel` for command `sidekick_capture_all`: invalid type: integer `7`, expected a string"},
        Case{"sidekick_shield", R"({"hide":true})", "false"},
        Case{"sidekick_shield", R"({"hide":"yes"})",
             "!invalid args `hide` for command `sidekick_shield`: invalid type: string \"yes\", expected a boolean"},
        Case{"run_workspace_command", R"({"root":"r","command":"c","requestId":"i","timeoutMs":18446744073709551615})",
             R"("rci18446744073709551615")"},
        Case{"run_workspace_command", R"({"root":"r","command":"c","requestId":"i"})",
             "!invalid args `timeoutMs` for command `run_workspace_command`: command run_workspace_command missing "
             "required key timeoutMs"},
        Case{"restore_workspace_checkpoint", R"({"root":"r","baselineStatus":["a"," M b"]})", R"(["a"," M b"])"},
        Case{"restore_workspace_checkpoint", R"({"root":"r","baselineStatus":["a",1]})",
             "!invalid args `baselineStatus` for command `restore_workspace_checkpoint`: invalid type: integer `1`, "
             "expected a string"},
        Case{"restore_workspace_checkpoint", R"({"root":"r","baselineStatus":{}})",
             "!invalid args `baselineStatus` for command `restore_workspace_checkpoint`: invalid type: map, expected a "
             "sequence"},
        Case{"dispatch_workspace_capability", R"({"arguments":null})", "null"},
        Case{"dispatch_workspace_capability", R"({"arguments":{"b":1,"a":2}})", R"({"b":1,"a":2})"},
        Case{"dispatch_workspace_capability", "{}",
             "!invalid args `arguments` for command `dispatch_workspace_capability`: command "
             "dispatch_workspace_capability missing required key arguments"},
        Case{"engine_start", R"({"spec":{"name":"e1"}})", R"("e1")"},
        Case{"engine_start", R"({"spec":{}})", "!invalid args `spec` for command `engine_start`: missing field `name`"},
        Case{"sidekick_status", "{}", R"({"first_field":"x","second_field":true})"},
        Case{"sidekick_ready", "{}", "null"},
        Case{"delete_shot", R"({"path":"p"})", "!no such screenshot: gone"},
        // Arguments that are not an object read as an object without keys.
        Case{"delete_shot", "[1]",
             "!invalid args `path` for command `delete_shot`: command delete_shot missing required key path"}));

TEST(Dispatcher, UnknownAndCaseChangedNamesAreNotHandled) {
  auto table = sample_table();
  for (std::string name : {"Data_dir", "data_dir ", "data", ""}) {
    bool answered = false;
    EXPECT_FALSE(table.dispatch({name, json::object(), false, {"main"}}, [&](Result<json>) { answered = true; }));
    EXPECT_FALSE(answered);
  }
  EXPECT_EQ(command_not_found("Data_dir"), "Command Data_dir not found");
}

TEST(Dispatcher, BytesPayloadNamesTheFirstKey) {
  auto table = sample_table();
  std::optional<Result<json>> got;
  table.dispatch({"delete_shot", json::object(), true, {"main"}}, [&](Result<json> r) { got = std::move(r); });
  ASSERT_TRUE(got && !got->ok());
  EXPECT_EQ(got->error(),
            "invalid args `path` for command `delete_shot`: command delete_shot expected a value for key path but the "
            "IPC call used a bytes payload");
}

TEST(Dispatcher, WorkerCommandsLeaveTheDispatcherFree) {
  CommandTable t;
  std::mutex m;
  std::condition_variable cv;
  bool release = false, done = false;
  t.add("slow", Runs::worker, [&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    return true;
  });
  t.add("fast", Runs::main_thread, [] { return 1; });
  ASSERT_TRUE(t.dispatch({"slow", json::object(), false, {}}, [&](Result<json> r) {
    std::lock_guard lock(m);
    done = r.ok();
    cv.notify_all();
  }));
  int fast = 0;
  t.dispatch({"fast", json::object(), false, {}}, [&](Result<json> r) { fast = r.value().get<int>(); });
  EXPECT_EQ(fast, 1);  // answered while "slow" still waits
  {
    std::unique_lock lock(m);
    EXPECT_FALSE(done);
    release = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  }
}

TEST(Dispatcher, AThrowingBodyOrTextNoJsonCarriesFailsOnlyItsOwnCall) {
  CommandTable t;
  t.add("throws", Runs::main_thread, []() -> std::string { throw std::runtime_error("broke"); });
  t.add("binary", Runs::main_thread, [] { return json{{"value", std::string("a\xFF")}}; });
  t.add("binary_key", Runs::main_thread, [] { return json{{std::string("k\xC3"), 1}}; });
  t.add("throws_on_worker", Runs::worker, []() -> bool { throw std::runtime_error("broke too"); });
  std::map<std::string, std::string> want = {
      {"throws", "command throws failed: broke"},
      {"binary", "command binary answered text that is not UTF-8"},
      {"binary_key", "command binary_key answered text that is not UTF-8"},
      {"throws_on_worker", "command throws_on_worker failed: broke too"},
  };
  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, std::string> got;
  for (const auto& [name, text] : want) {
    t.dispatch({name, json::object(), false, {}}, [&, name = name](Result<json> r) {
      std::lock_guard lock(m);
      got[name] = r.ok() ? "ok" : r.error();
      cv.notify_all();
    });
  }
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return got.size() == want.size(); });
  EXPECT_EQ(got, want);
}

TEST(Dispatcher, WorkerArgumentErrorsAreAnsweredAtOnce) {
  CommandTable t;
  t.add("slow", Runs::worker, [](std::string) { return true; }, Text{"root"});
  std::optional<Result<json>> got;
  t.dispatch({"slow", json::object(), false, {}}, [&](Result<json> r) { got = std::move(r); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error(), "invalid args `root` for command `slow`: command slow missing required key root");
}

}  // namespace
}  // namespace lq
