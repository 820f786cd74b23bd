// The sixteen workspace commands on the command bridge.
#pragma once

#include <string>

#include "framework/result.h"
#include "framework/command_dispatcher.h"

namespace lq {

// The refusal of the main-window-only commands (the direct write, create and
// delete, and the approval) for every other window.
inline constexpr const char* kMainWindowOnly = "this command is only available to the main window";
Status require_main_window(const CallContext& caller);

// Registers list_workspace_files, read_workspace_file, write_workspace_file,
// create_workspace_file, delete_workspace_file, inspect_workspace,
// prepare_workspace, run_workspace_check, run_workspace_command,
// run_workspace_terminal, cancel_workspace_command,
// capture_workspace_baseline, workspace_authority_status,
// approve_workspace_agent_mutations, restore_workspace_checkpoint and
// dispatch_workspace_capability. The nine that wait on child processes run
// on a worker; the rest on the main thread.
void register_workspace_commands(CommandTable& table);

}  // namespace lq
