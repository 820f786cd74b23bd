// Canonical paths, the Git workspace root, and opening below a root without
// following links.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/result.h"
#include "platform/descriptor.h"

namespace lq {

// The absolute path with every link followed and "." and ".." resolved;
// fails with the system's text (a missing path included).
Result<std::string> canonical_path(const std::string& path);

// Whether the path names an existing folder (links followed).
bool is_directory(const std::string& path);
// Whether the path names an existing regular file (links followed).
bool is_regular_file(const std::string& path);
// Whether anything exists there (links followed).
bool path_exists(const std::string& path);

// Whether the text names an existing folder holding an entry ".git" (folder
// or file), both as passed.
bool is_git_folder(const std::string& root);

// The canonical root of a Git workspace, or
// "could not resolve workspace: " + the system's text, or
// "attach a Git workspace before using workspace capabilities".
Result<std::string> resolve_git_workspace(const std::string& root);

// The key of a workspace in the process-wide records: the canonical root as
// text, parts that are not valid UTF-8 replaced by U+FFFD.
std::string workspace_key(const std::string& canonical_root);

// Opens the folder below a canonical root whose parts are given, each part
// opened with O_NOFOLLOW: a part that is (or was swapped for) a link fails
// with the system's text instead of leading elsewhere.
Result<Fd> open_folder_below(const std::string& canonical_root, const std::vector<std::string>& folders);

}  // namespace lq
