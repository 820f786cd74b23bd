// Workspace preparation, Linux form: no automatic Git install.
// Where no Git is found, preparation answers how to install one instead of
// running winget; npm is started by its plain name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"
#include "workspace/inspection.h"

namespace lq {

struct PrepareResult {
  WorkspaceInspection inspection;
  bool git_initialized = false;
  bool dependencies_installed = false;
  std::string output;
};
void to_json(json& j, const PrepareResult& r);

inline constexpr const char* kGitMissingText =
    "Git is not installed. Install it with your package manager (for example: sudo apt-get install git), then "
    "prepare again.";

struct DependencyStep {
  std::string program;
  std::vector<std::string> args;
};
// The dependency step for a package manager text, none when there is none.
std::optional<DependencyStep> dependency_step(const std::optional<std::string>& package_manager);

Result<PrepareResult> prepare_workspace(const std::string& root);

}  // namespace lq
