// The workspace command runner: the gated runner, the terminal's
// four Git queries, cancel by request id, and the command registry.
//
// Linux forms: npm, npx, pnpm and yarn start by their plain names; a kill
// ends the run's whole process group (the child leads its own group), and
// collecting after a kill waits a bounded time for pipes a descendant holds;
// standard input is /dev/null (the windowed program has none to give).
// Safe forms: a NUL in a command is refused; "git" and every other program
// are found through the absolute entries of the search path only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"
#include "platform/child_process.h"
#include "workspace/guarded.h"

namespace lq {

struct CommandResult {
  std::string command;
  std::optional<std::int32_t> exit_code;
  std::string out;  // "stdout"
  std::string err;  // "stderr"
  bool timed_out = false;
  bool cancelled = false;
  std::uint64_t duration_ms = 0;
};
void to_json(json& j, const CommandResult& r);

struct GitQuery {
  std::string_view text;
  std::vector<std::string> args;
};
// The four fixed Git queries, in order.
const std::vector<GitQuery>& git_queries();
// The query whose text is exactly `text`, or none.
const GitQuery* find_git_query(std::string_view text);

// Tested in this order, each as a substring: "&&", "||", "|", ";", ">", "<", "`", "$(".
const std::vector<std::string_view>& forbidden_tokens();
// The first forbidden token the text holds, or none.
std::optional<std::string_view> first_forbidden_token(std::string_view text);

// The runner's tokenizer: quotes group and are dropped, no escapes.
Result<std::vector<std::string>> split_command_line(std::string_view text);

inline constexpr std::uint64_t kMinTimeoutMs = 1000;
inline constexpr std::uint64_t kMaxTimeoutMs = 600000;
inline constexpr std::size_t kStreamCharLimit = 262144;
std::uint64_t clamp_timeout_ms(std::uint64_t requested);

// Decodes a stream as UTF-8 (invalid sequences replaced) and keeps its first
// 262144 characters.
std::string decode_and_cut(const std::string& bytes);

// The command registry: request id -> the running command.
struct RegisteredCommand {
  std::shared_ptr<Guarded<std::unique_ptr<ChildProcess>>> child;
  std::shared_ptr<std::atomic<bool>> cancel;
};
using CommandRegistry = std::map<std::string, RegisteredCommand>;
Guarded<CommandRegistry>& command_registry();

Result<CommandResult> run_workspace_command(const std::string& root, const std::string& command,
                                            const std::string& request_id, std::uint64_t timeout_ms);
Result<CommandResult> run_workspace_terminal(const std::string& root, const std::string& command);
Result<bool> cancel_workspace_command(const std::string& request_id);

}  // namespace lq
