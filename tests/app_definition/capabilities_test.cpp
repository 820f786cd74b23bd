#include "app_definition/capabilities.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "framework/fs_scope.h"
#include "framework/http_scope.h"

namespace lq {
namespace {

TEST(Capabilities, AllowsEachWindowItsCommandsOnly) {
  const Capabilities caps = build_capabilities(std::nullopt);
  struct Case {
    const char* window;
    const char* command;
    bool allowed;
  };
  for (const Case& c : {
           // The edge cases of the window tables.
           Case{"sidekick-preview", "plugin:window|set_size", false},
           Case{"sidekick", "plugin:fs|read_file", false},
           Case{"anvil", "plugin:event|listen", false},
           Case{"anvil", "data_dir", true},
           // Platform commands split by role.
           Case{"main", "plugin:fs|read_text_file", true},
           Case{"main", "plugin:http|fetch", true},
           Case{"sidekick", "plugin:http|fetch", false},
           Case{"main", "plugin:dialog|open", true},
           Case{"sidekick", "plugin:dialog|message", false},
           Case{"main", "plugin:window|show", true},
           Case{"sidekick", "plugin:window|show", false},
           Case{"main", "plugin:window|hide", false},
           Case{"sidekick", "plugin:window|hide", true},
           Case{"sidekick", "plugin:window|set_size", true},
           Case{"sidekick", "plugin:webview|create_webview_window", true},
           Case{"sidekick-preview", "plugin:webview|create_webview_window", false},
           Case{"sidekick-preview", "plugin:window|close", true},
           Case{"sidekick-preview", "plugin:event|emit", true},
           Case{"sidekick", "plugin:clipboard-manager|write_image", true},
           Case{"main", "plugin:clipboard-manager|write_text", true},
           Case{"main", "plugin:clipboard-manager|write_image", false},
           Case{"sidekick-preview", "plugin:clipboard-manager|write_text", false},
           Case{"sidekick-preview", "plugin:drag|start_drag", true},
           Case{"main", "plugin:drag|start_drag", false},
           Case{"main", "plugin:window|start_dragging", false},
           Case{"sidekick", "plugin:opener|open_url", true},
           Case{"sidekick-preview", "plugin:opener|open_url", false},
           Case{"sidekick", "plugin:opener|open_path", false},
           Case{"main", "plugin:process|restart", true},
           Case{"sidekick", "plugin:process|exit", false},
           // A whole-facility grant covers that facility only, and no literal "*".
           Case{"main", "plugin:fsx|read_file", false},
           Case{"main", "plugin:fs|", false},
           Case{"main", "plugin:window|*", false},
           Case{"main", "plugin:menu|new", false},
           // The program's own commands: all for main; the Sidekick windows
           // only what their screens call.
           Case{"main", "inspect_workspace", true},
           Case{"main", "protect_secret", true},
           Case{"sidekick", "sidekick_capture_all", true},
           Case{"sidekick", "sidekick_shield", true},
           Case{"sidekick", "delete_shot", false},
           Case{"sidekick", "set_sidekick_hotkey", false},
           Case{"sidekick-preview", "read_shot_preview", true},
           Case{"sidekick-preview", "sidekick_capture_all", false},
           Case{"sidekick", "data_dir", false},
           Case{"sidekick", "inspect_workspace", false},
           Case{"sidekick-preview", "engine_start", false},
           Case{"anvil", "list_shots", false},
           Case{"anvil", "protect_secret", false},
           // A label without a capability gets nothing.
           Case{"other", "data_dir", false},
           Case{"other", "plugin:event|listen", false},
       }) {
    EXPECT_EQ(caps.allows(c.window, c.command), c.allowed) << c.window << " calling " << c.command;
  }
  EXPECT_EQ(command_not_allowed("plugin:event|listen"), "Command plugin:event|listen not allowed by ACL");
}

TEST(Capabilities, EachWindowEmitsOnlyTheEventsItsPagesSend) {
  const Capabilities caps = build_capabilities(std::nullopt);
  struct Case {
    const char* window;
    const char* event;
    bool allowed;
  };
  for (const Case& c : {
           Case{"main", "sidekick://fresh", true},
           Case{"main", "lq-test://ping", true},
           Case{"sidekick-preview", "sidekick://preview-closed", true},
           // The shell's own events are never a page's to send.
           Case{"sidekick-preview", "engine-line", false},
           Case{"sidekick-preview", "http-stream", false},
           Case{"main", "engine-exit", false},
           Case{"main", "sidekick://shots", false},
           Case{"sidekick", "sidekick://open", false},
           // Another window's event.
           Case{"sidekick-preview", "sidekick://fresh", false},
           Case{"sidekick", "sidekick://preview-closed", false},
           Case{"anvil", "sidekick://fresh", false},
           Case{"other", "sidekick://fresh", false},
       }) {
    EXPECT_EQ(caps.may_emit(c.window, c.event), c.allowed) << c.window << " emitting " << c.event;
  }
}

TEST(Capabilities, HttpScopeAdmitsTheProviderHostsOverHttpsOnly) {
  const HttpScope scope{build_capabilities(std::nullopt).http_origins};
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const Case& c : {
           Case{"https://api.venice.ai/api/v1/chat/completions", true},
           Case{"https://openrouter.ai/api/v1/models", true},
           Case{"https://api.routeway.ai/v1/chat/completions", true},
           Case{"https://API.Venice.AI/api/v1", true},
           Case{"https://api.venice.ai:443/api/v1", true},
           Case{"https://api.venice.ai:8443/api/v1", false},
           Case{"http://api.venice.ai/api/v1", false},
           Case{"https://user@openrouter.ai/", false},
           Case{"https://api.venice.ai.example.com/", false},
           Case{"https://example.com/api.venice.ai", false},
           Case{"https://venice.ai/", false},
           Case{"https://routeway.ai/v1", false},
           Case{"http://127.0.0.1:4010/api/v1", false},
           Case{"not an address", false},
       }) {
    EXPECT_EQ(check_http_address(scope, QUrl(c.url)).ok(), c.allowed) << c.url;
  }
  auto refused = check_http_address(scope, QUrl("https://user:hunter2@example.com/x"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().find("hunter2"), std::string::npos) << refused.error();
}

TEST(Capabilities, ProviderOverrideAdmitsLoopbackOriginsBesideTheRealHosts) {
  const Capabilities caps =
      build_capabilities("venice=http://127.0.0.1:4010,openrouter=http://localhost:4011/,routeway=http://[::1]:4012");
  EXPECT_EQ(caps.provider_hosts.venice, "http://127.0.0.1:4010");
  EXPECT_EQ(caps.provider_hosts.openrouter, "http://localhost:4011");
  EXPECT_EQ(caps.provider_hosts.routeway, "http://[::1]:4012");
  EXPECT_NE(caps.override_notice.find("venice=http://127.0.0.1:4010"), std::string::npos) << caps.override_notice;
  const HttpScope scope{caps.http_origins};
  EXPECT_TRUE(check_http_address(scope, QUrl("http://127.0.0.1:4010/api/v1/chat/completions")).ok());
  EXPECT_TRUE(check_http_address(scope, QUrl("https://api.venice.ai/api/v1")).ok());
  EXPECT_FALSE(check_http_address(scope, QUrl("http://127.0.0.1:4013/")).ok());
  EXPECT_FALSE(check_http_address(scope, QUrl("https://127.0.0.1:4010/")).ok());

  const Capabilities partial = build_capabilities("routeway=http://127.0.0.1:5000");
  EXPECT_EQ(partial.provider_hosts.venice, "https://api.venice.ai");
  EXPECT_EQ(partial.provider_hosts.routeway, "http://127.0.0.1:5000");
}

TEST(Capabilities, ABadProviderOverrideIsIgnoredWhole) {
  for (const char* bad : {
           "venice=https://api.example.com",
           "venice=http://10.0.0.5:4010",
           "venice=http://127.0.0.1:4010/api/v1",
           "venice=http://127.0.0.1:4010?x=1",
           "venice=http://user:pw@127.0.0.1:4010",
           "venice=ftp://127.0.0.1:4010",
           "mistral=http://127.0.0.1:4010",
           "venice=http://127.0.0.1:1,venice=http://127.0.0.1:2",
           "venice=http://127.0.0.1:1,openrouter",
           "",
       }) {
    const Capabilities caps = build_capabilities(std::string(bad));
    EXPECT_EQ(caps.provider_hosts.venice, "https://api.venice.ai") << bad;
    EXPECT_EQ(caps.http_origins.size(), 3u) << bad;
    EXPECT_NE(caps.override_notice.find("ignored"), std::string::npos) << bad << ": " << caps.override_notice;
  }
  EXPECT_TRUE(build_capabilities(std::nullopt).override_notice.empty());
}

// The file facility and open_path admit the user's folders, compared on
// canonical paths.
TEST(Capabilities, FileScopeHoldsTheUsersFoldersOnCanonicalPaths) {
  namespace stdfs = std::filesystem;
  char tmpl[] = "/tmp/lq-caps-XXXXXX";
  const stdfs::path base = mkdtemp(tmpl);
  const stdfs::path home = base / "home", outside = base / "outside", data = base / "data-elsewhere";
  stdfs::create_directories(home / "notes");
  stdfs::create_directories(outside);
  stdfs::create_directories(data / "chats");
  stdfs::create_symlink(outside, home / "link-out");
  const fs::Scope scope = fs::user_scope({home.string(), "", "lumaro-quarn", data.string(), {"chats"}});
  struct Case {
    stdfs::path path;
    bool allowed;
  };
  for (const Case& c : {
           Case{home / "notes" / "a.md", true},
           Case{home / ".local/share/lumaro-quarn/x", true},
           Case{data / "settings.json", true},
           Case{data / "chats" / "c1.json", true},
           Case{home / "link-out" / "secret.txt", false},
           Case{home / "notes" / ".." / ".." / "outside" / "x", false},
           Case{base / "home-other" / "x", false},
           Case{"/etc/passwd", false},
       }) {
    EXPECT_EQ(fs::resolve(scope, c.path.string()).ok(), c.allowed) << c.path;
  }
  stdfs::remove_all(base);
}

}  // namespace
}  // namespace lq
