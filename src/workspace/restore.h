// Restore to a checkpoint.
//
// Safe forms beyond the Part: the root must be the top folder of its
// repository (from a subfolder Git would print paths that lead out of it);
// a status path that leaves the root is refused; Git runs with
// core.quotepath=off and literal pathspecs, quoted paths are decoded and a
// rename line is restored under its new path, so non-ASCII names and renames
// restore; created files are matched against the status in one normalised
// form ("src\new.ts" and "a//b" match "src/new.ts" and "a/b") and deleted
// without following links.
//
// Sound forms where Git alone would report a file as restored that is not:
// a change staged since the checkpoint is set back from HEAD in the index and
// the working copy (the index holds no checkpoint version); a move gives back
// its old name and leaves the new one; a file added to the index since is
// left and named in `skipped`. A file that Git held no checkpoint version of
// (edited, staged, untracked or ignored then) and that anything changed since
// comes back from the checkpoint's copy (checkpoint_copies.h), or is named in
// `not_restored`; so is a submodule or nested repository changed since. A
// file the agent created is deleted also where the status does not list it
// (ignored, or inside a nested repository or submodule).
#pragma once

#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

struct RestoreResult {
  std::vector<std::string> restored;  // set back to the checkpoint's content
  std::vector<std::string> skipped;   // new since the checkpoint and left in place
  std::vector<std::string> created_removed;
  std::vector<std::string> not_restored;  // changed since the checkpoint, and nothing holds its checkpoint content
};
void to_json(json& j, const RestoreResult& r);

// The file a status line names for the restore: unquoted, the new path of a
// rename, and (when Git did not quote it) without white space at either end.
std::string restore_path(std::string_view status_line);

Result<RestoreResult> restore_workspace_checkpoint(const std::string& root,
                                                   const std::vector<std::string>& baseline_status);

}  // namespace lq
