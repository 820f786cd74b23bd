#include "workspace/capability_dispatcher.h"

#include <algorithm>

#include "workspace/authority.h"
#include "workspace/command_runner.h"
#include "workspace/file_operations.h"

namespace lq {

void to_json(json& j, const CapabilityResult& r) {
  j = json::object();
  j["capability"] = r.capability;
  j["ok"] = r.ok;
  j["output"] = r.output;
  j["exit_code"] = r.exit_code ? json(*r.exit_code) : json(nullptr);
  j["timed_out"] = r.timed_out;
  j["cancelled"] = r.cancelled;
}

const std::vector<std::string_view>& workspace_capabilities() {
  static const std::vector<std::string_view> names = {
      "workspace.git_status",  "workspace.git_diff",   "workspace.git_diff_stat",
      "workspace.git_log",     "workspace.read_file",  "workspace.run_command",
      "workspace.write_existing_file", "workspace.create_file", "workspace.delete_file",
  };
  return names;
}

namespace {

CapabilityResult file_result(const std::string& capability, std::string output) {
  CapabilityResult r;
  r.capability = capability;
  r.ok = true;
  r.output = std::move(output);
  r.exit_code = 0;
  return r;
}

Result<CapabilityResult> from_command(const std::string& capability, Result<CommandResult> run) {
  if (!run) return Err(run.error());
  CapabilityResult r;
  r.capability = capability;
  r.exit_code = run->exit_code;
  r.timed_out = run->timed_out;
  r.cancelled = run->cancelled;
  r.ok = run->exit_code == 0 && !run->timed_out && !run->cancelled;
  r.output = run->out;
  if (!run->err.empty()) r.output += (r.output.empty() ? "" : "\n") + run->err;
  return r;
}

}  // namespace

Result<CapabilityResult> dispatch_workspace_capability(const std::string& root, const std::string& capability,
                                                       const json& arguments, const std::string& request_id,
                                                       std::uint64_t timeout_ms) {
  const auto& names = workspace_capabilities();
  if (std::find(names.begin(), names.end(), capability) == names.end()) {
    return Err("unknown workspace capability: " + capability);
  }
  auto run = [&](const std::string& text) {
    return from_command(capability, run_workspace_command(root, text, request_id, timeout_ms));
  };
  if (capability == "workspace.git_status") return run("git status");
  if (capability == "workspace.git_diff") return run("git diff");
  if (capability == "workspace.git_diff_stat") return run("git diff --stat");
  if (capability == "workspace.git_log") return run("git log --oneline -10");
  if (capability == "workspace.run_command") {
    auto command = required_text_argument(arguments, "command");
    if (!command) return Err(command.error());
    return run(*command);
  }
  if (capability == "workspace.read_file") {
    auto relative = required_text_argument(arguments, "relative");
    if (!relative) return Err(relative.error());
    auto text = read_workspace_file(root, *relative);
    if (!text) return Err(text.error());
    return file_result(capability, std::move(text).value());
  }

  // The three edits: the gate before any argument is read.
  auto gate = require_agent_authority(root);
  if (!gate) return Err(gate.error());
  auto relative = required_text_argument(arguments, "relative");
  if (!relative) return Err(relative.error());
  if (capability == "workspace.delete_file") {
    auto done = delete_workspace_file(root, *relative);
    if (!done) return Err(done.error());
    return file_result(capability, "tracked file deleted");
  }
  auto content = content_argument(arguments);
  if (!content) return Err(content.error());
  if (capability == "workspace.write_existing_file") {
    auto done = write_workspace_file(root, *relative, *content);
    if (!done) return Err(done.error());
    return file_result(capability, "existing UTF-8 file updated");
  }
  auto done = create_workspace_file(root, *relative, *content);
  if (!done) return Err(done.error());
  return file_result(capability, "file created");
}

}  // namespace lq
