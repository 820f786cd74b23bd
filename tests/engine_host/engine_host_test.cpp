#include "engine_host/engine_host.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace lq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

// Stands in for the main thread: runs what is posted, in order, on one thread,
// and can be held to show what a busy main thread does to the readers.
class MainThread {
 public:
  MainThread() : thread_([this] { run(); }) {}
  ~MainThread() {
    {
      std::lock_guard g(lock_);
      ending_ = true;
      held_ = false;
    }
    changed_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> task) {
    {
      std::lock_guard g(lock_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }
  void hold(bool on) {
    {
      std::lock_guard g(lock_);
      held_ = on;
    }
    changed_.notify_all();
  }
  std::size_t waiting() {
    std::lock_guard g(lock_);
    return tasks_.size();
  }

 private:
  void run() {
    std::unique_lock g(lock_);
    for (;;) {
      changed_.wait(g, [&] { return ending_ || (!held_ && !tasks_.empty()); });
      if (ending_) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      g.unlock();
      task();
      g.lock();
    }
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool held_ = false;
  bool ending_ = false;
  std::thread thread_;
};

// A harness folder whose entry script is the given Node program, a project
// folder and a data folder, and a host that records every event and each
// batch's size.
struct Fixture {
  TempDir root;
  fs::path harness = root.path / "harness";
  fs::path project = root.path / "project";
  fs::path data = root.path / "data";
  std::string search_path = "/usr/local/bin:/usr/bin:/bin";

  std::mutex lock;
  std::condition_variable changed;
  std::vector<json> events;  // {"name", "payload"}
  std::vector<std::size_t> batches;

  MainThread main;
  EngineHost host{EngineHostSetup{[this] { return data.string(); },
                                  [this](std::function<void()> task) {
                                    main.post(std::move(task));
                                    std::lock_guard g(lock);
                                    changed.notify_all();
                                  },
                                  [this](const std::string& name, std::vector<json> payloads) {
                                    std::lock_guard g(lock);
                                    batches.push_back(payloads.size());
                                    for (auto& p : payloads) events.push_back(json{{"name", name}, {"payload", std::move(p)}});
                                    changed.notify_all();
                                  },
                                  [this] { return search_path; }}};

  Fixture() {
    fs::create_directories(harness / "apps" / "cli" / "lib");
    fs::create_directories(project);
  }

  void script(const std::string& js) { std::ofstream(harness / "apps" / "cli" / "lib" / "bin.js") << js; }

  EngineStart spec(const std::string& id = "e1") {
    return EngineStart{id, harness.string(), project.string(), "patch: 1\n", "settings: 1\n", "sk-test"};
  }

  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock g(lock);
    return changed.wait_for(g, 60s, [&] { return pred(events); });
  }

  static bool has_exit(const std::vector<json>& ev, const std::string& id) {
    for (const auto& e : ev) {
      if (e["name"] == "engine-exit" && e["payload"]["id"] == id) return true;
    }
    return false;
  }
  bool exited(const std::string& id) {
    std::lock_guard g(lock);
    return has_exit(events, id);
  }
  bool wait_exit(const std::string& id = "e1") {
    return wait([&](const auto& ev) { return has_exit(ev, id); });
  }
  bool wait_line(const std::string& text) {
    return wait([&](const auto& ev) {
      for (const auto& e : ev) {
        if (e["name"] == "engine-line" && e["payload"]["line"] == text) return true;
      }
      return false;
    });
  }
  // The stdout lines and the exit, in the order they came.
  std::vector<std::string> stdout_story(const std::string& id = "e1") {
    std::lock_guard g(lock);
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e["payload"]["id"] != id) continue;
      if (e["name"] == "engine-exit") out.push_back("exit " + e["payload"]["code"].dump());
      if (e["name"] == "engine-line" && e["payload"]["stream"] == "stdout") out.push_back(e["payload"]["line"]);
    }
    return out;
  }
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z' && all[close + 2] != 'X';
}

struct ReaderCase {
  std::string name;
  std::string bytes;  // what the engine writes on its standard output, as JS string literal content
  std::vector<std::string> lines;
};

TEST(EngineHost, ReaderDeliversEachLineWholeThenOneExit) {
  const std::vector<ReaderCase> cases = {
      {"long line", "Buffer.from('" + std::string(20000, 'z') + "\\n')", {std::string(20000, 'z')}},
      {"CR runs", "Buffer.from('a\\r\\r\\n\\r\\nb\\n')", {"a", "", "b"}},
      {"invalid UTF-8", "Buffer.from([0x6f, 0x6b, 0xff, 0xc3, 0x28, 0x0a])", {"ok\xEF\xBF\xBD\xEF\xBF\xBD("}},
      {"no final LF", "Buffer.from('one\\ntwo')", {"one", "two"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.script("process.stdout.write(" + c.bytes + ");");
    auto started = f.host.start(f.spec());
    ASSERT_TRUE(started) << c.name << ": " << started.error();
    ASSERT_TRUE(f.wait_exit()) << c.name;
    auto expected = c.lines;
    expected.push_back("exit 0");
    EXPECT_EQ(f.stdout_story(), expected) << c.name;
  }
}

TEST(EngineHost, LinesReadyInOneTurnGoOutTogetherInOrderBeforeTheExit) {
  Fixture f;
  f.main.hold(true);
  f.script("for (let i = 0; i < 5000; i++) console.log('line ' + i); console.error('to stderr');");
  ASSERT_TRUE(f.host.start(f.spec()));
  // However many lines arrive while the main thread is busy, one drain waits for it.
  ASSERT_TRUE(f.wait([&](const auto&) { return f.main.waiting() == 1; }));
  f.main.hold(false);
  ASSERT_TRUE(f.wait_exit());
  ASSERT_TRUE(f.wait_line("to stderr"));
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) expected.push_back("line " + std::to_string(i));
  expected.push_back("exit 0");
  EXPECT_EQ(f.stdout_story(), expected);
  std::lock_guard g(f.lock);
  EXPECT_LT(f.batches.size(), 1000u);  // far fewer messages than lines
}

TEST(EngineHost, StopReturnsWhileTheReadersWaitForABusyMainThread) {
  Fixture f;
  f.main.hold(true);
  // Far more than the backlog holds, as fast as the pipe takes it.
  f.script("const line = 'y'.repeat(200) + '\\n';"
           "function more() { while (process.stdout.write(line)) {} process.stdout.once('drain', more); } more();");
  ASSERT_TRUE(f.host.start(f.spec()));
  ASSERT_TRUE(f.wait([&](const auto&) { return f.main.waiting() == 1; }));
  // The stop waits for the readers, which wait for the main thread's drain:
  // they must give way, or the stop never returns.
  std::mutex lock;
  std::condition_variable changed;
  bool stopped = false;
  std::thread stopper([&] {
    f.host.stop("e1");
    std::lock_guard g(lock);
    stopped = true;
    changed.notify_all();
  });
  {
    std::unique_lock g(lock);
    EXPECT_TRUE(changed.wait_for(g, 60s, [&] { return stopped; }));
  }
  stopper.join();
  f.main.hold(false);
  ASSERT_TRUE(f.wait_exit());
  EXPECT_EQ(f.stdout_story().back(), "exit null");
}

TEST(EngineHost, StartsNodeWithTheHarnessInTheProjectWithItsEnvironment) {
  Fixture f;
  ::setenv("OPENROUTER_API_KEY", "inherited", 1);
  ::setenv("KRH_HOME", "inherited", 1);
  f.script(
      "const fs = require('fs');"
      "console.log(JSON.stringify({argv: process.argv.slice(2), cwd: process.cwd(), home: process.env.KRH_HOME,"
      " key: process.env.OPENROUTER_API_KEY, patch: fs.readFileSync(process.argv[5], 'utf8'),"
      " settings: fs.readFileSync(process.env.KRH_HOME + '/settings.yaml', 'utf8')}));"
      "console.error('to stderr'); process.exitCode = 3;");
  auto home = f.host.start(f.spec());
  ASSERT_TRUE(home) << home.error();
  EXPECT_EQ(*home, (f.data / "quarn-engine").string());
  ASSERT_TRUE(f.wait_exit());
  const auto story = f.stdout_story();
  ASSERT_EQ(story.size(), 2u);
  const json seen = json::parse(story[0]);
  const std::string session = (f.data / "quarn-engine" / "session-e1.malder.yml").string();
  EXPECT_EQ(seen["argv"], json({"--profile", "acp", "--patch", session}));
  EXPECT_EQ(seen["cwd"], fs::canonical(f.project).string());
  EXPECT_EQ(seen["home"], *home);
  EXPECT_EQ(seen["key"], "sk-test");
  EXPECT_EQ(seen["patch"], "patch: 1\n");
  EXPECT_EQ(seen["settings"], "settings: 1\n");
  EXPECT_EQ(story[1], "exit 3");
  EXPECT_TRUE(f.wait_line("to stderr"));
  EXPECT_FALSE(fs::exists(session));  // the end removes the session file
  EXPECT_TRUE(fs::exists(f.data / "quarn-engine" / "settings.yaml"));
  ::unsetenv("OPENROUTER_API_KEY");
  ::unsetenv("KRH_HOME");
}

TEST(EngineHost, SendWritesOneLineAndFailsOnceTheEngineStoppedReading) {
  Fixture f;
  f.script(
      "const rl = require('readline').createInterface({input: process.stdin});"
      "rl.on('line', (l) => { console.log('got ' + l); if (l === 'close') { require('fs').closeSync(0);"
      " console.log('closed'); } });"
      "setInterval(() => {}, 1000);");
  ASSERT_TRUE(f.host.start(f.spec()));
  ASSERT_TRUE(f.host.send("e1", "{\"jsonrpc\":\"2.0\"}"));
  ASSERT_TRUE(f.wait_line("got {\"jsonrpc\":\"2.0\"}"));
  ASSERT_TRUE(f.host.send("e1", "close"));
  ASSERT_TRUE(f.wait_line("closed"));
  auto failed = f.host.send("e1", "after");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Could not reach the engine: Broken pipe");
  EXPECT_FALSE(f.exited("e1"));  // the engine and the program go on
  EXPECT_TRUE(f.host.stop("e1"));
  ASSERT_TRUE(f.wait_exit());
  EXPECT_EQ(f.stdout_story().back(), "exit null");
  auto gone = f.host.send("e1", "x");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "The engine is not running.");
  EXPECT_FALSE(f.host.stop("e1"));
}

TEST(EngineHost, ASendToAnEngineThatDoesNotReadReturnsAtOnce) {
  Fixture f;
  f.script("setInterval(() => {}, 1000); process.stdin.pause(); console.log('up');");
  ASSERT_TRUE(f.host.start(f.spec()));
  ASSERT_TRUE(f.wait_line("up"));
  const std::string line(64 * 1024, 'q');
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(f.host.send("e1", line));  // far past what a pipe holds
  EXPECT_TRUE(f.host.stop("e1"));
}

TEST(EngineHost, StopEndsTheWholeTree) {
  Fixture f;
  f.script(
      "const c = require('child_process').spawn('sleep', ['600'], {stdio: 'ignore'});"
      "console.log('child ' + c.pid); setInterval(() => {}, 1000);");
  ASSERT_TRUE(f.host.start(f.spec()));
  ASSERT_TRUE(f.wait([](const auto& ev) { return !ev.empty() && ev.back()["name"] == "engine-line"; }));
  const std::string first = f.stdout_story().at(0);
  const pid_t grandchild = std::stoi(first.substr(6));
  ASSERT_TRUE(alive(grandchild));
  EXPECT_TRUE(f.host.stop("e1"));
  EXPECT_FALSE(alive(grandchild));
  ASSERT_TRUE(f.wait_exit());
  EXPECT_FALSE(fs::exists(f.data / "quarn-engine" / "session-e1.malder.yml"));
}

TEST(EngineHost, ALineOverTheCapEndsTheSessionWithAClearError) {
  for (const std::string stream : {"stdout", "stderr"}) {
    Fixture f;
    // A line just over the cap that never ends, then a grandchild and a wait.
    f.script("const c = require('child_process').spawn('sleep', ['600'], {stdio: 'ignore'});"
             "require('fs').writeFileSync('grandchild', String(c.pid));"
             "process." + stream + ".write('x'.repeat(16 * 1024 * 1024 + 1), () => {}); setInterval(() => {}, 1000);");
    ASSERT_TRUE(f.host.start(f.spec()));
    const std::string said = "The engine wrote a line longer than 16 MiB on its " +
                             std::string(stream == "stdout" ? "standard output" : "standard error") +
                             ", so the session was ended.";
    ASSERT_TRUE(f.wait_line(said)) << stream;
    ASSERT_TRUE(f.wait_exit()) << stream;
    std::lock_guard g(f.lock);
    for (const auto& e : f.events) {
      if (e["name"] == "engine-line") {
        EXPECT_EQ(e["payload"]["line"], said) << stream;
      }
    }
    EXPECT_FALSE(alive(std::stoi(read_text(f.project / "grandchild")))) << stream;
  }
}

TEST(EngineHost, StartRefusalsAndWhatTheyLeave) {
  Fixture f;
  f.script("console.log('running'); setInterval(() => {}, 1000);");
  ASSERT_TRUE(f.host.start(f.spec()));
  ASSERT_TRUE(f.wait_line("running"));

  // Before the files: a running engine of the same id is left alone.
  EngineStart no_project = f.spec();
  no_project.projectDir = (f.root.path / "missing").string();
  no_project.settingsYaml = "changed\n";
  auto refused = f.host.start(no_project);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The project folder " + no_project.projectDir + " does not exist.");
  EXPECT_TRUE(f.host.send("e1", "still here"));
  std::ifstream settings(f.data / "quarn-engine" / "settings.yaml");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(settings), {}), "settings: 1\n");

  EngineStart trailing = f.spec("e2");
  trailing.harnessDir = (f.root.path / "nowhere").string() + "/";
  auto no_harness = f.host.start(trailing);
  ASSERT_FALSE(no_harness);
  EXPECT_EQ(no_harness.error(), "Kestrune Harness was not found: " + (f.root.path / "nowhere").string() +
                                    "/apps/cli/lib/bin.js is missing. Check the engine folder, and that the harness is built.");

  // Without node: the files are rewritten and the old engine is stopped first.
  f.search_path = f.root.path.string();
  auto no_node = f.host.start(f.spec());
  ASSERT_FALSE(no_node);
  EXPECT_EQ(no_node.error(), "Node.js was not found. Quarn Code needs Node.js 22 or newer on this computer for now.");
  EXPECT_FALSE(f.host.stop("e1"));
}

TEST(EngineHost, AnIdThatIsNoFileNameCreatesNothing) {
  for (const std::string id : {"../x", "a/b", "..", "", "a\\b"}) {
    Fixture f;
    f.script("");
    auto refused = f.host.start(f.spec(id));
    ASSERT_FALSE(refused) << id;
    EXPECT_FALSE(fs::exists(f.data)) << id;
    EXPECT_FALSE(fs::exists(f.root.path / "x")) << id;
  }
}

TEST(EngineHost, AFolderNamedLikeTheScriptCountsAsMissing) {
  Fixture f;
  fs::create_directories(f.harness / "apps" / "cli" / "lib" / "bin.js");
  auto refused = f.host.start(f.spec());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Kestrune Harness was not found: "), std::string::npos);
}

TEST(EngineHost, StopAllLeavesNoEngineRunning) {
  Fixture f;
  f.script("console.log('pid ' + process.pid); setInterval(() => {}, 1000);");
  ASSERT_TRUE(f.host.start(f.spec("a")));
  ASSERT_TRUE(f.host.start(f.spec("b")));
  ASSERT_TRUE(f.wait([](const auto& ev) { return ev.size() >= 2; }));
  std::vector<pid_t> pids;
  for (const std::string id : {"a", "b"}) pids.push_back(std::stoi(f.stdout_story(id).at(0).substr(4)));
  f.host.stop_all();
  for (pid_t p : pids) EXPECT_FALSE(alive(p));
}

TEST(EngineStartRecord, ReadsObjectsAndArraysWithTheReadersTexts) {
  const json object = {{"apiKey", "k"}, {"id", "i"}, {"harnessDir", "h"}, {"projectDir", "p"},
                       {"patchYaml", "y"}, {"settingsYaml", "s"}, {"extra", 1}};
  auto read = EngineStart::from_arg(object);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->id, "i");
  EXPECT_EQ(read->apiKey, "k");
  auto array = EngineStart::from_arg(json{"i", "h", "p", "y", "s", "k"});
  ASSERT_TRUE(array);
  EXPECT_EQ(array->settingsYaml, "s");
  const std::vector<std::pair<json, std::string>> refused = {
      {json{"a", "b", "c", "d", "e"}, "invalid length 5, expected struct EngineStart with 6 elements"},
      {json{"a", "b", "c", "d", "e", "f", "g"}, "invalid length 7, expected fewer elements in array"},
      {json("text"), "invalid type: string \"text\", expected struct EngineStart"},
      {json{{"id", "i"}}, "missing field `harnessDir`"},
  };
  for (const auto& [value, text] : refused) {
    auto r = EngineStart::from_arg(value);
    ASSERT_FALSE(r) << value.dump();
    EXPECT_EQ(r.error(), text);
  }
}

}  // namespace
}  // namespace lq
