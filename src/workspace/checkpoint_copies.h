// Copies of files as they were before their first change through the
// workspace since the checkpoint. Git can set back only what it holds: a file
// that was already edited, staged, untracked or ignored when the checkpoint
// was captured has no other copy, so the workspace keeps one before it
// overwrites or deletes such a file, and the restore writes it back.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "framework/result.h"
#include "workspace/guarded.h"

namespace lq {

struct CheckpointCopy {
  std::string bytes;
  mode_t mode = 0644;
};

// Workspace key -> root-relative path ("/" separators) -> the copy.
using CheckpointCopies = std::map<std::string, std::map<std::string, CheckpointCopy>>;
Guarded<CheckpointCopies>& checkpoint_copies();

inline constexpr std::size_t kCheckpointCopyLimit = 16 * 1024 * 1024;  // bytes per file
inline constexpr const char* kCheckpointCopiesUnavailable = "workspace checkpoint copies are unavailable";

// Before the file `name` in the open folder `parent` (at `parts` below the
// canonical root) is changed: keeps its content and mode, once per path and
// checkpoint, while the workspace has a checkpoint. Fails, and the change
// must not happen, when the file cannot be read or is over the limit.
Status keep_checkpoint_copy(const std::string& canonical_root, const std::vector<std::string>& parts, int parent,
                            const std::string& name);

// Writes every kept copy of the workspace back (making missing folders, never
// following a link) and forgets them; answers the paths written back.
Result<std::vector<std::string>> put_back_checkpoint_copies(const std::string& canonical_root);

// Forgets the workspace's copies (a new checkpoint).
Status forget_checkpoint_copies(const std::string& canonical_root);

}  // namespace lq
