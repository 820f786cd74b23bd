// What a checkpoint knows of the files Git cannot set back. Git holds every
// file that was clean at the checkpoint; a file that was already edited,
// staged, untracked or ignored has no other copy. For each of those the
// checkpoint keeps its mark (inode, size, times, mode), so a restore knows
// whether anything changed it since, and a copy where it can: taken at the
// capture for every such file Git does not ignore, and before the
// workspace's own first write or delete for the others. Copies live in one
// nameless file on the workspace's disk, never in memory; each nested
// repository keeps its status.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/result.h"
#include "platform/descriptor.h"
#include "workspace/guarded.h"

namespace lq {

struct FileMark {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  mode_t mode = 0;
  long long mtime_ns = 0;
  long long ctime_ns = 0;
  bool operator==(const FileMark&) const = default;
};

struct StoredCopy {
  off_t offset = 0;
  off_t size = 0;
  mode_t mode = 0644;
};

struct SavedFile {
  FileMark mark;
  std::optional<StoredCopy> copy;
};

struct Checkpoint {
  std::shared_ptr<Fd> store;  // the nameless file that holds the copies; none when it could not be made
  off_t store_end = 0;
  std::map<std::string, SavedFile> files;          // root-relative path ("/" separators)
  std::map<std::string, std::string> repositories;  // nested repository or submodule -> its status
};

// Workspace key -> the checkpoint captured in this run of the program.
using Checkpoints = std::map<std::string, Checkpoint>;
Guarded<Checkpoints>& checkpoints();

inline constexpr std::size_t kCheckpointCopyLimit = 16 * 1024 * 1024;           // bytes per file
inline constexpr off_t kCheckpointStoreLimit = off_t{512} * 1024 * 1024;        // bytes per checkpoint
inline constexpr const char* kCheckpointCopiesUnavailable = "workspace checkpoint copies are unavailable";

// Records the files of the canonical root that Git cannot set back, replacing
// the workspace's earlier checkpoint.
Status record_checkpoint(const std::string& canonical_root);

// Before the file `name` in the open folder `parent` (at `parts` below the
// canonical root) is changed: keeps a copy when the checkpoint has none of
// this file and the file is still as it was at the checkpoint. Fails, and the
// change must not happen, when the copy cannot be kept.
Status keep_checkpoint_copy(const std::string& canonical_root, const std::vector<std::string>& parts, int parent,
                            const std::string& name);

struct PutBack {
  std::vector<std::string> restored;      // written back from their copies
  std::vector<std::string> not_restored;  // changed since the checkpoint, and no copy
};

// The paths the checkpoint answers for, files and nested repositories alike.
std::set<std::string> checkpoint_paths(const std::string& canonical_root);

// Writes back every recorded file that changed since the checkpoint and has
// a copy (making missing folders, never following a link); names the others.
Result<PutBack> put_back_checkpoint_files(const std::string& canonical_root);

// The nested repositories whose status is no longer the checkpoint's.
std::vector<std::string> changed_repositories(const std::string& canonical_root);

// The status of the repository in `folder` as the checkpoint compares it.
Result<std::string> repository_status(const std::string& folder);

}  // namespace lq
