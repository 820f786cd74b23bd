// The program's real dispatcher and command table, as a page reaches them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_definition/application_definition.h"
#include "shell/app_context.h"
#include "shell/command_table.h"
#include "temp_dir.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

// A home of its own with the data folder inside, and the program's context.
class RealDispatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_app_context(AppContext{build_application_definition(embedded_documents(), {}, std::nullopt), {}});
  }
  void SetUp() override {
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("LUMARO_DATA_DIR", (home_ / "data").c_str(), 1);
    fs::create_directory(home_ / "data");
  }

  // The answer as "ok <json>" or "error <text>".
  static std::string call(const std::string& window, const std::string& name, json args = json::object()) {
    std::optional<std::string> got;
    dispatch_command(BridgeCall{window, name, std::move(args), false}, [&](Result<json> r) {
      EXPECT_FALSE(got) << "answered twice";
      got = r ? "ok " + r.value().dump() : "error " + r.error();
    });
    EXPECT_TRUE(got) << name << " was not answered";
    return got.value_or("");
  }

  test::TempDir dir_;
  const fs::path& home_ = dir_.path;
};

TEST_F(RealDispatch, UnknownNamesAreNotFoundBeforeRightsAndRightsArePerWindow) {
  const std::string data = json((home_ / "data").string()).dump();
  struct Case {
    const char* window;
    const char* name;
    std::string want;
  };
  for (const Case& c : {
           Case{"main", "data_dir", "ok " + data},
           Case{"anvil", "data_dir", "ok " + data},
           // An unknown name tells every window only that it does not exist.
           Case{"anvil", "Data_dir", "error Command Data_dir not found"},
           Case{"sidekick", "no_such_command", "error Command no_such_command not found"},
           // A known command the window has no right to.
           Case{"anvil", "inspect_workspace", "error Command inspect_workspace not allowed by ACL"},
           Case{"sidekick", "data_dir", "error Command data_dir not allowed by ACL"},
           Case{"anvil", "service_config", "error Command service_config not allowed by ACL"},
           Case{"other", "data_dir", "error Command data_dir not allowed by ACL"},
           // Platform commands: the window's capability first, so a window learns
           // nothing of a facility it may not use.
           Case{"sidekick", "plugin:fs|read_text_file", "error Command plugin:fs|read_text_file not allowed by ACL"},
           Case{"sidekick", "plugin:fs|no_such", "error Command plugin:fs|no_such not allowed by ACL"},
           Case{"main", "plugin:fs|no_such", "error Command plugin:fs|no_such not found"},
           Case{"anvil", "plugin:event|listen", "error Command plugin:event|listen not allowed by ACL"},
           // Argument errors come after both checks.
           Case{"main", "inspect_workspace",
                "error invalid args `root` for command `inspect_workspace`: command inspect_workspace missing required "
                "key root"},
       }) {
    EXPECT_EQ(call(c.window, c.name), c.want) << c.window << " calling " << c.name;
  }
}

TEST_F(RealDispatch, EveryRightNamesACommandTheProgramHas) {
  const auto names = command_table().names();
  for (const auto& [label, commands] : app_context().definition.capabilities.own) {
    for (const std::string& command : commands) {
      EXPECT_NE(std::find(names.begin(), names.end(), command), names.end()) << label << " may call " << command;
    }
  }
}

TEST_F(RealDispatch, TheFileFacilityRenamesRemovesAndRefusesSpecialFiles) {
  const fs::path dir = home_ / "data" / "chats";
  const std::string from = (dir / "a.json").string(), to = (dir / "b.json").string();
  EXPECT_EQ(call("main", "plugin:fs|mkdir", {{"path", dir.string()}}), "ok null");
  EXPECT_EQ(call("main", "plugin:fs|write_text_file", {{"path", from}, {"contents", "{}"}}), "ok null");
  EXPECT_EQ(call("main", "plugin:fs|rename", {{"oldPath", from}, {"newPath", to}}), "ok null");
  EXPECT_EQ(call("main", "plugin:fs|exists", {{"path", from}}), "ok false");
  EXPECT_EQ(call("main", "plugin:fs|read_text_file", {{"path", to}}), "ok \"{}\"");
  EXPECT_EQ(call("main", "plugin:fs|remove", {{"path", to}}), "ok null");
  EXPECT_EQ(call("main", "plugin:fs|remove", {{"path", to}}),
            "error could not remove " + to + ": No such file or directory");
  EXPECT_EQ(call("main", "plugin:fs|rename", {{"oldPath", (home_ / "x").string()}, {"newPath", "/etc/x"}}),
            "error forbidden path: /etc/x is outside the folders this window may use");

  // A FIFO nobody writes to: reading it must answer at once, not hold the event loop.
  const fs::path fifo = dir / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* command : {"plugin:fs|read_text_file", "plugin:fs|read_file"}) {
    EXPECT_EQ(call("main", command, {{"path", fifo.string()}}),
              "error could not read " + fifo.string() + ": not a regular file")
        << command;
  }
  EXPECT_EQ(call("main", "plugin:fs|read_text_file", {{"path", dir.string()}}),
            "error could not read " + dir.string() + ": Is a directory");
}

}  // namespace
}  // namespace lq
