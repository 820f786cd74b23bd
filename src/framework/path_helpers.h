// Path helpers for pages: the user's folders by name, and lexical path
// operations (nothing here touches the file system).
#pragma once

#include <string>
#include <vector>

#include "framework/result.h"

namespace lq {

// home, appData (the program's per-user data folder), appConfig, appCache,
// download, document, desktop, picture, audio, video, temp.
Result<std::string> resolve_directory(const std::string& name);

std::string join_paths(const std::vector<std::string>& parts);
std::string normalize_path(const std::string& path);  // ".." and "." folded, no trailing separator
std::string dirname_of(const std::string& path);
std::string basename_of(const std::string& path);
std::string extname_of(const std::string& path);  // without the dot; "" when none
bool is_absolute_path(const std::string& path);
// The parts joined and normalised; relative results are taken from the home folder.
std::string resolve_path(const std::vector<std::string>& parts);

}  // namespace lq
