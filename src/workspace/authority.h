// Checkpoints and agent authority: the workspace authority map,
// the gate, capture, status and approval. The restore is in restore.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"
#include "workspace/guarded.h"

namespace lq {

struct WorkspaceBaseline {
  std::uint64_t captured_at = 0;  // seconds since the Unix epoch
  std::optional<std::string> git_head;
  std::vector<std::string> git_status;
  bool clean = true;
};
void to_json(json& j, const WorkspaceBaseline& r);

struct AuthorityStatus {
  bool checkpoint_present = false;
  bool approved = false;
};
void to_json(json& j, const AuthorityStatus& r);

// Workspace key -> approved. An entry exists once a checkpoint was captured in
// this run of the program.
using AuthorityMap = std::map<std::string, bool>;
Guarded<AuthorityMap>& workspace_authority();

inline constexpr const char* kAuthorityUnavailable = "workspace authority is unavailable";

// The gate of agent edits and of every runner command but the Git queries.
Status require_agent_authority(const std::string& root);

Result<WorkspaceBaseline> capture_workspace_baseline(const std::string& root);
Result<AuthorityStatus> workspace_authority_status(const std::string& root);
Result<bool> approve_workspace_agent_mutations(const std::string& root);

}  // namespace lq
