#include "workspace/preparation.h"

#include "framework/text.h"
#include "platform/child_process.h"
#include "workspace/workspace_root.h"

namespace lq {

void to_json(json& j, const PrepareResult& r) {
  j = json::object();
  j["inspection"] = json(r.inspection);
  j["git_initialized"] = r.git_initialized;
  j["dependencies_installed"] = r.dependencies_installed;
  j["output"] = r.output;
}

std::optional<DependencyStep> dependency_step(const std::optional<std::string>& pm) {
  if (!pm) return std::nullopt;
  if (*pm == "pnpm") return DependencyStep{"pnpm", {"install"}};
  if (*pm == "Yarn") return DependencyStep{"yarn", {"install"}};
  if (*pm == "Bun") return DependencyStep{"bun", {"install"}};
  if (*pm == "npm") return DependencyStep{"npm", {"install"}};
  if (*pm == "Cargo") return DependencyStep{"cargo", {"check"}};
  return std::nullopt;
}

namespace {

std::string trimmed(const std::string& bytes) { return std::string(text::trim(text::lossy(bytes))); }

}  // namespace

Result<PrepareResult> prepare_workspace(const std::string& root) {
  if (!is_directory(root)) return Err("workspace is not a directory: " + root);
  auto inspection = inspect_workspace(root);
  if (!inspection) return Err(inspection.error());
  PrepareResult result;
  result.inspection = std::move(inspection).value();
  std::vector<std::string> lines;

  // Linux form of step 3: no winget; say how to install Git.
  if (!result.inspection.git_available) return Err(kGitMissingText);
  auto git = locate_git();
  if (!git) return Err("Git is not available");

  if (!result.inspection.git) {
    ChildSpec spec;
    spec.program = *git;
    spec.args = {"init"};
    spec.working_dir = root;
    auto run = run_child(spec);
    if (!run) return Err("could not initialize Git: " + run.error());
    if (!run->output.exit.success()) return Err("Git initialization failed: " + trimmed(run->output.err));
    lines.push_back(trimmed(run->output.out));
    result.git_initialized = true;
    auto again = inspect_workspace(root);
    if (!again) return Err(again.error());
    result.inspection = std::move(again).value();
  }

  if (auto step = dependency_step(result.inspection.package_manager)) {
    ChildSpec spec;
    spec.program = step->program;
    spec.args = step->args;
    spec.working_dir = root;
    auto run = run_child(spec);
    if (!run) return Err("could not start " + step->program + ": " + run.error());
    std::string out = trimmed(run->output.out), err = trimmed(run->output.err);
    std::string text = out;
    if (!err.empty()) text += (text.empty() ? "" : "\n") + err;
    if (!run->output.exit.success()) return Err(step->program + " dependency preparation failed: " + text);
    if (!text.empty()) lines.push_back(text);
    result.dependencies_installed = true;
  }

  for (std::size_t i = 0; i < lines.size(); ++i) result.output += (i ? "\n" : "") + lines[i];
  return result;
}

}  // namespace lq
