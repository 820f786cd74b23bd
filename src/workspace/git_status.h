// Lines of Git's short status and the paths they name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lq {

// The path of a status line as a checkpoint records it: the text after the
// first three bytes; a line of three bytes has an empty path; a shorter line,
// or one whose fourth byte does not begin a character, is its own path.
std::string_view status_line_path(std::string_view line);

// A C-quoted path as Git prints it ("a b.txt", "q\"x", "\303\274") decoded to
// its bytes; none when the text is not one whole quoted string.
std::optional<std::string> unquote_git_path(std::string_view quoted);

// The file a status line is about: the line's path, unquoted when Git quoted
// it, and for a rename or copy line ("R  old -> new") the new path.
std::string status_line_file(std::string_view line);

// The old path of a rename or copy line ("R  old -> new"), unquoted; none for
// other lines.
std::optional<std::string> status_line_source(std::string_view line);

}  // namespace lq
