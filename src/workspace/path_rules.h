// The path rules of the workspace commands, as pure functions over texts.
//
// Linux form: "/" and "\" both separate the parts of a relative path (the
// interface may pass either); a drive prefix has no meaning here but is still
// refused where the plain-relative rule asks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lq {

// A NUL inside a text would cut the path the system sees: refused everywhere.
bool holds_nul(std::string_view text);

// The ordinary parts of a relative path: split at "/" and "\", empty and "."
// parts dropped (".." kept).
std::vector<std::string> relative_components(std::string_view relative);

// The same parts joined with "/" (the form Git prints paths in).
std::string normalized_relative(std::string_view relative);

// The plain-relative rule of creation: no drive or device prefix, no leading
// separator, no leading "." part, no ".." part anywhere. The empty text passes.
bool is_plain_relative_path(std::string_view relative);

// Joins a relative path to a root the way the file commands do: "\" is a
// separator, and a relative path that begins with a separator is absolute and
// replaces the root.
std::string join_to_root(std::string_view root, std::string_view relative);

// The parts of a canonical path below a canonical root (empty for the root);
// only meaningful when the path lies within the root (fs::within).
std::vector<std::string> components_below(std::string_view canonical_path, std::string_view canonical_root);

// Whether any part is ".git": Git's own folder (or a linked work tree's
// pointer file) is never written, created or deleted in.
bool touches_git_folder(const std::vector<std::string>& components);

}  // namespace lq
