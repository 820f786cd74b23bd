// Workspace inspection and the Git locator.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

struct WorkspaceInspection {
  std::optional<std::string> project_type;
  std::optional<std::string> package_manager;
  bool git_available = false;
  bool git = false;
  std::uint64_t entry_count = 0;
  std::vector<std::string> scripts;
  std::vector<std::string> checks;
};
void to_json(json& j, const WorkspaceInspection& r);

// The Git locator. Linux form of the candidates: "git" found through the
// search path, then /usr/bin/git and /usr/local/bin/git (the usual install
// folders). Each is started with "--version"; the first that ends with code 0
// is answered (as the program that ran). Nothing is cached.
std::vector<std::string> git_candidates();
std::optional<std::string> locate_git();

// The check name filter: exactly "typecheck", "check", "build", "test" or "lint".
bool is_check_name(std::string_view name);

// Rules over the top-level names (exact, case-sensitive).
std::optional<std::string> project_type_of(const std::set<std::string>& names);
std::optional<std::string> package_manager_of(const std::set<std::string>& names);

// The member names of the `scripts` object of a package.json text, sorted by
// byte order; empty for invalid JSON (a byte-order mark or a comment included)
// or when there is no `scripts` object.
std::vector<std::string> package_scripts(std::string_view package_json);

Result<WorkspaceInspection> inspect_workspace(const std::string& root);

namespace testing_hooks {
// Replaces the Git locator's candidates (none: the real ones), so the tests
// can stand for a machine without Git.
void set_git_candidates(std::optional<std::vector<std::string>> candidates);
}  // namespace testing_hooks

}  // namespace lq
