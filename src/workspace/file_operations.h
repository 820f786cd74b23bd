// Workspace file operations: list, read, overwrite, create and
// delete files below a workspace root under the path and size rules, and the
// argument readers of the capability dispatcher.
//
// Safe forms beyond the Part:
// - every file is opened below the canonical root one part at a time with
//   O_NOFOLLOW, so a link swapped in after the checks fails instead of leading
//   out; the opened file is checked to be a regular file (no FIFOs, devices);
// - reads stop at the limit plus one byte, so a growing file cannot pass;
// - creates are exclusive (O_EXCL) and make their folders the same way;
// - write, create and delete refuse targets in a ".git" folder;
// - write refuses a file with more than one hard link (its other name may be
//   outside the root);
// - delete tests the canonical root-relative path with literal pathspecs;
// - the listing follows a folder link only when it leads to a folder inside
//   the root that it has not walked yet (`loop -> .` is walked once).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

inline constexpr std::size_t kWorkspaceFileLimit = 262144;  // bytes, for read, overwrite and create
inline constexpr std::size_t kWorkspaceListLimit = 500;

inline constexpr const char* kGitFolderRefusal = "files inside a .git folder cannot be changed through the workspace";
inline constexpr const char* kHardLinkRefusal = "file has more than one hard link, so it is not overwritten through the workspace";

// Paths of files below the root, "/" separators, at most 500, sorted by their
// lower-case forms (stable).
Result<std::vector<std::string>> list_workspace_files(const std::string& root);

// The whole file as text.
Result<std::string> read_workspace_file(const std::string& root, const std::string& relative);

// Replaces an existing file's content in place.
Status write_workspace_file(const std::string& root, const std::string& relative, const std::string& content);

// Creates a new file (and its folders) in a Git workspace and records it in the
// workspace file registry.
Status create_workspace_file(const std::string& root, const std::string& relative, const std::string& content);

// Deletes a file that Git tracks.
Status delete_workspace_file(const std::string& root, const std::string& relative);

// The capability dispatcher's readers: a non-empty text under the key, and
// the text (empty allowed) under "content".
Result<std::string> required_text_argument(const json& arguments, const std::string& key);
Result<std::string> content_argument(const json& arguments);

namespace testing_hooks {
enum class FilePoint {
  before_open,        // the checks on the canonical path are done, the file is not open yet
  after_size_check,   // read: the open file's size passed the limit, nothing is read yet
};
// Called with the point and the canonical target: the tests swap a link in,
// or grow the file, there. Empty in normal runs.
void set_file_hook(std::function<void(FilePoint, const std::string&)> hook);
}  // namespace testing_hooks

}  // namespace lq
