#include "workspace/authority.h"

#include <chrono>

#include "framework/text.h"
#include "platform/child_process.h"
#include "workspace/checkpoint_copies.h"
#include "workspace/file_registry.h"
#include "workspace/git_program.h"
#include "workspace/workspace_root.h"

namespace lq {

void to_json(json& j, const WorkspaceBaseline& r) {
  j = json::object();
  j["captured_at"] = r.captured_at;
  j["git_head"] = r.git_head ? json(*r.git_head) : json(nullptr);
  j["git_status"] = r.git_status;
  j["clean"] = r.clean;
}

void to_json(json& j, const AuthorityStatus& r) {
  j = json::object();
  j["checkpoint_present"] = r.checkpoint_present;
  j["approved"] = r.approved;
}

Guarded<AuthorityMap>& workspace_authority() {
  static Guarded<AuthorityMap> map;
  return map;
}

Status require_agent_authority(const std::string& root) {
  auto canonical = resolve_git_workspace(root);
  if (!canonical) return Err(canonical.error());
  const std::string key = workspace_key(*canonical);
  auto entry = workspace_authority().with([&](AuthorityMap& m) -> std::optional<bool> {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
  if (!entry) return Err(kAuthorityUnavailable);
  if (!*entry) return Err("capture a workspace checkpoint before provider edits");
  if (!**entry) return Err("provider edits require explicit native approval after the checkpoint");
  return ok_status();
}

Result<WorkspaceBaseline> capture_workspace_baseline(const std::string& root) {
  auto canonical = resolve_git_workspace(root);
  if (!canonical) return Err(canonical.error());
  WorkspaceBaseline b;

  auto head_args = git_internal_options();
  head_args.insert(head_args.end(), {"rev-parse", "HEAD"});
  auto head = run_child(git_child(std::move(head_args), *canonical));
  if (!head) return Err("could not start git: " + head.error());
  if (head->output.exit.success()) b.git_head = std::string(text::trim(text::lossy(head->output.out)));

  auto status_args = git_internal_options();
  status_args.insert(status_args.end(), {"status", "--short"});
  auto status = run_child(git_child(std::move(status_args), *canonical));
  if (!status) return Err("could not read git status: " + status.error());
  b.git_status = text::split_lines(text::lossy(status->output.out));

  const std::string key = workspace_key(*canonical);
  if (!workspace_authority().with([&](AuthorityMap& m) { m[key] = false; })) return Err(kAuthorityUnavailable);
  if (!workspace_file_registry().with([&](CreatedFiles& f) { f[key].clear(); })) return Err(kFileRegistryUnavailable);
  if (auto recorded = record_checkpoint(*canonical); !recorded) return Err(recorded.error());

  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  b.captured_at = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
  b.clean = b.git_status.empty();
  return b;
}

Result<AuthorityStatus> workspace_authority_status(const std::string& root) {
  auto canonical = resolve_git_workspace(root);
  if (!canonical) return Err(canonical.error());
  const std::string key = workspace_key(*canonical);
  auto status = workspace_authority().with([&](AuthorityMap& m) {
    auto it = m.find(key);
    return it == m.end() ? AuthorityStatus{} : AuthorityStatus{true, it->second};
  });
  if (!status) return Err(kAuthorityUnavailable);
  return *status;
}

Result<bool> approve_workspace_agent_mutations(const std::string& root) {
  auto canonical = resolve_git_workspace(root);
  if (!canonical) return Err(canonical.error());
  const std::string key = workspace_key(*canonical);
  auto approved = workspace_authority().with([&](AuthorityMap& m) {
    auto it = m.find(key);
    if (it == m.end()) return false;
    it->second = true;
    return true;
  });
  if (!approved) return Err(kAuthorityUnavailable);
  if (!*approved) return Err("capture a workspace checkpoint before approving agent edits");
  return true;
}

}  // namespace lq
