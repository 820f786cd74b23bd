#include "workspace/workspace_commands.h"

#include "workspace/authority.h"
#include "workspace/capability_dispatcher.h"
#include "workspace/checks.h"
#include "workspace/command_runner.h"
#include "workspace/file_operations.h"
#include "workspace/inspection.h"
#include "workspace/preparation.h"
#include "workspace/restore.h"

namespace lq {

Status require_main_window(const CallContext& caller) {
  if (caller.window != "main") return Err(kMainWindowOnly);
  return ok_status();
}

namespace {

// The direct edits: the main window only, then the same authority gate as
// the dispatcher's edit capabilities.
Status gate_direct_edit(const CallContext& caller, const std::string& root) {
  auto window = require_main_window(caller);
  if (!window) return window;
  return require_agent_authority(root);
}

}  // namespace

void register_workspace_commands(CommandTable& table) {
  table.add("list_workspace_files", Runs::main_thread, [](std::string root) { return list_workspace_files(root); },
            Text{"root"});
  table.add(
      "read_workspace_file", Runs::main_thread,
      [](std::string root, std::string relative) { return read_workspace_file(root, relative); }, Text{"root"},
      Text{"relative"});
  table.add(
      "write_workspace_file", Runs::main_thread,
      [](CallContext caller, std::string root, std::string relative, std::string content) -> Status {
        auto gate = gate_direct_edit(caller, root);
        if (!gate) return gate;
        return write_workspace_file(root, relative, content);
      },
      Caller{}, Text{"root"}, Text{"relative"}, Text{"content"});
  table.add(
      "create_workspace_file", Runs::main_thread,
      [](CallContext caller, std::string root, std::string relative, std::string content) -> Status {
        auto gate = gate_direct_edit(caller, root);
        if (!gate) return gate;
        return create_workspace_file(root, relative, content);
      },
      Caller{}, Text{"root"}, Text{"relative"}, Text{"content"});
  table.add(
      "delete_workspace_file", Runs::worker,
      [](CallContext caller, std::string root, std::string relative) -> Status {
        auto gate = gate_direct_edit(caller, root);
        if (!gate) return gate;
        return delete_workspace_file(root, relative);
      },
      Caller{}, Text{"root"}, Text{"relative"});

  // Parts 4.102 to 4.104
  table.add("inspect_workspace", Runs::worker, [](std::string root) { return inspect_workspace(root); }, Text{"root"});
  table.add("prepare_workspace", Runs::worker, [](std::string root) { return prepare_workspace(root); }, Text{"root"});
  table.add(
      "run_workspace_check", Runs::worker,
      [](std::string root, std::string check) { return run_workspace_check(root, check); }, Text{"root"},
      Text{"check"});

  table.add(
      "run_workspace_command", Runs::worker,
      [](std::string root, std::string command, std::string id, std::uint64_t ms) {
        return run_workspace_command(root, command, id, ms);
      },
      Text{"root"}, Text{"command"}, Text{"requestId"}, U64{"timeoutMs"});
  table.add(
      "run_workspace_terminal", Runs::worker,
      [](std::string root, std::string command) { return run_workspace_terminal(root, command); }, Text{"root"},
      Text{"command"});
  table.add(
      "cancel_workspace_command", Runs::main_thread, [](std::string id) { return cancel_workspace_command(id); },
      Text{"requestId"});

  table.add(
      "capture_workspace_baseline", Runs::worker, [](std::string root) { return capture_workspace_baseline(root); },
      Text{"root"});
  table.add(
      "workspace_authority_status", Runs::main_thread,
      [](std::string root) { return workspace_authority_status(root); }, Text{"root"});
  table.add(
      "approve_workspace_agent_mutations", Runs::main_thread,
      [](CallContext caller, std::string root) -> Result<bool> {
        auto window = require_main_window(caller);
        if (!window) return Err(window.error());
        return approve_workspace_agent_mutations(root);
      },
      Caller{}, Text{"root"});
  table.add(
      "restore_workspace_checkpoint", Runs::worker,
      [](std::string root, std::vector<std::string> lines) { return restore_workspace_checkpoint(root, lines); },
      Text{"root"}, TextList{"baselineStatus"});

  table.add(
      "dispatch_workspace_capability", Runs::worker,
      [](std::string root, std::string capability, json arguments, std::string id, std::uint64_t ms) {
        return dispatch_workspace_capability(root, capability, arguments, id, ms);
      },
      Text{"root"}, Text{"capability"}, AnyJson{"arguments"}, Text{"requestId"}, U64{"timeoutMs"});
}

}  // namespace lq
