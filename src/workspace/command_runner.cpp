#include "workspace/command_runner.h"

#include <chrono>
#include <thread>

#include "framework/text.h"
#include "workspace/authority.h"
#include "workspace/git_program.h"
#include "workspace/path_rules.h"
#include "workspace/workspace_root.h"

namespace lq {

void to_json(json& j, const CommandResult& r) {
  j = json::object();
  j["command"] = r.command;
  j["exit_code"] = r.exit_code ? json(*r.exit_code) : json(nullptr);
  j["stdout"] = r.out;
  j["stderr"] = r.err;
  j["timed_out"] = r.timed_out;
  j["cancelled"] = r.cancelled;
  j["duration_ms"] = r.duration_ms;
}

const std::vector<GitQuery>& git_queries() {
  static const std::vector<GitQuery> queries = {
      {"git status", {"status", "--short"}},
      {"git diff", {"diff"}},
      {"git diff --stat", {"diff", "--stat"}},
      {"git log --oneline -10", {"log", "--oneline", "-10"}},
  };
  return queries;
}

const GitQuery* find_git_query(std::string_view text) {
  for (const auto& q : git_queries()) {
    if (q.text == text) return &q;
  }
  return nullptr;
}

const std::vector<std::string_view>& forbidden_tokens() {
  static const std::vector<std::string_view> tokens = {"&&", "||", "|", ";", ">", "<", "`", "$("};
  return tokens;
}

std::optional<std::string_view> first_forbidden_token(std::string_view text) {
  for (auto token : forbidden_tokens()) {
    if (text.find(token) != std::string_view::npos) return token;
  }
  return std::nullopt;
}

Result<std::vector<std::string>> split_command_line(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  char quote = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        current.push_back(c);
      }
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      ++i;
      continue;
    }
    if (std::size_t space = text::space_length(text.substr(i))) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
      i += space;
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (quote != 0) return Err("command has an unterminated quote");
  if (!current.empty()) tokens.push_back(std::move(current));
  if (tokens.empty()) return Err("command is empty");
  return tokens;
}

std::uint64_t clamp_timeout_ms(std::uint64_t requested) {
  return std::min(std::max(requested, kMinTimeoutMs), kMaxTimeoutMs);
}

std::string decode_and_cut(const std::string& bytes) {
  return text::cut_chars(text::lossy(bytes), kStreamCharLimit);
}

Guarded<CommandRegistry>& command_registry() {
  static Guarded<CommandRegistry> registry;
  return registry;
}

namespace {

using ChildHolder = Guarded<std::unique_ptr<ChildProcess>>;

// Each stream keeps enough bytes for its first 262144 characters.
constexpr std::size_t kStreamByteLimit = kStreamCharLimit * 4;
// How long collecting waits for pipes that an escaped descendant holds.
constexpr std::chrono::milliseconds kDrainLimit{1000};
constexpr std::chrono::milliseconds kPollInterval{100};

void capture_streams(ChildSpec& spec) {
  spec.input = ChildInput::empty;
  spec.out = ChildOutput::capture;
  spec.err = ChildOutput::capture;
  spec.output_limit = kStreamByteLimit;
}

}  // namespace

Result<CommandResult> run_workspace_command(const std::string& root, const std::string& command,
                                            const std::string& request_id, std::uint64_t timeout_ms) {
  const std::string trimmed(text::trim(command));
  const GitQuery* query = find_git_query(trimmed);
  if (!is_git_folder(root)) return Err("attach a Git workspace before running terminal commands");

  ChildSpec spec;
  if (query) {
    spec = git_child(query->args, root);
  } else {
    auto gate = require_agent_authority(root);
    if (!gate) return Err(gate.error());
    if (auto token = first_forbidden_token(trimmed)) {
      return Err("command may not use shell chaining or redirection ('" + std::string(*token) + "')");
    }
    if (holds_nul(trimmed)) return Err("command may not hold a NUL character");
    auto tokens = split_command_line(trimmed);
    if (!tokens) return Err(tokens.error());
    spec.program = tokens->front();
    spec.args.assign(tokens->begin() + 1, tokens->end());
    spec.working_dir = root;
  }
  capture_streams(spec);

  // Test, start and register under the registry lock.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ChildHolder> holder;
  std::optional<std::string> refusal;
  bool registry_ok = command_registry().with([&](CommandRegistry& registry) {
    if (registry.count(request_id)) {
      refusal = "a command with this request id is already running";
      return;
    }
    auto started = ChildProcess::start(spec);
    if (!started) {
      refusal = "could not start command: " + started.error();
      return;
    }
    holder = std::make_shared<ChildHolder>(std::move(started).value());
    registry.emplace(request_id, RegisteredCommand{holder, cancel});
  });
  if (!registry_ok) return Err("command registry is unavailable");
  if (refusal) return Err(*refusal);

  const auto begin = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(clamp_timeout_ms(timeout_ms));
  // The sleep between polls ends early when the process ends. It is taken
  // without the child's lock, so a cancel never waits for it; the pointer stays
  // valid because only this run takes the process out of its holder.
  ChildProcess* sleeper = holder->with([](std::unique_ptr<ChildProcess>& c) { return c.get(); }).value_or(nullptr);
  bool timed_out = false;
  std::optional<std::string> failure;
  for (;;) {
    auto ended = holder->with([](std::unique_ptr<ChildProcess>& c) { return c->has_ended(); });
    if (!ended) {
      failure = "command process is unavailable";
      break;
    }
    if (!*ended) {
      failure = "could not poll command: " + ended->error();
      break;
    }
    if (**ended || cancel->load()) break;
    if (std::chrono::steady_clock::now() - begin >= limit) {
      if (!holder->with([](std::unique_ptr<ChildProcess>& c) { c->kill(); })) {
        failure = "command process is unavailable";
        break;
      }
      timed_out = true;
      break;
    }
    if (sleeper) {
      (void)sleeper->wait_for_end(kPollInterval);  // a failure shows at the next poll
    } else {
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  const bool cancelled = cancel->load();
  bool removed = command_registry().with([&](CommandRegistry& registry) { registry.erase(request_id); });
  // On a failure the holder's end kills and reaps the process.
  if (failure) return Err(*failure);
  if (!removed) return Err("command registry is unavailable");
  if (cancelled || timed_out) {
    if (!holder->with([](std::unique_ptr<ChildProcess>& c) { c->kill(); })) {
      return Err("command process is unavailable");
    }
  }
  if (holder.use_count() > 1) return Err("command process is still in use");
  std::unique_ptr<ChildProcess> child;
  if (!holder->with([&](std::unique_ptr<ChildProcess>& c) { child = std::move(c); })) {
    return Err("command process is unavailable");
  }
  auto collected = child->collect(kDrainLimit);
  if (!collected) return Err("could not collect command output: " + collected.error());

  CommandResult r;
  r.command = trimmed;
  if (collected->exit.code) {
    r.exit_code = *collected->exit.code;
  } else if (collected->killed) {
    r.exit_code = 1;  // a process the runner killed reports 1
  }
  r.out = decode_and_cut(collected->out);
  r.err = decode_and_cut(collected->err);
  r.timed_out = timed_out;
  r.cancelled = cancelled;
  r.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
  return r;
}

Result<CommandResult> run_workspace_terminal(const std::string& root, const std::string& command) {
  const GitQuery* query = find_git_query(command);
  if (!query) return Err("terminal command is not allowed: " + command);
  if (!is_directory(root)) return Err("workspace is not a directory: " + root);
  ChildSpec spec = git_child(query->args, root);
  capture_streams(spec);
  auto run = run_child(spec);
  if (!run) return Err("could not start git: " + run.error());
  CommandResult r;
  r.command = command;
  if (run->output.exit.code) r.exit_code = *run->output.exit.code;
  r.out = decode_and_cut(run->output.out);
  r.err = decode_and_cut(run->output.err);
  return r;
}

Result<bool> cancel_workspace_command(const std::string& request_id) {
  enum class Found { none, stopped, child_unavailable };
  auto found = command_registry().with([&](CommandRegistry& registry) {
    auto it = registry.find(request_id);
    if (it == registry.end()) return Found::none;
    it->second.cancel->store(true);
    bool ok = it->second.child->with([](std::unique_ptr<ChildProcess>& c) {
      if (c) c->kill();
    });
    return ok ? Found::stopped : Found::child_unavailable;
  });
  if (!found) return Err("command registry is unavailable");
  if (*found == Found::child_unavailable) return Err("command process is unavailable");
  return *found == Found::stopped;
}

}  // namespace lq
