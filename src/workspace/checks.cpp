#include "workspace/checks.h"

#include "platform/child_process.h"
#include "workspace/inspection.h"
#include "workspace/path_rules.h"
#include "framework/text.h"
#include "workspace/workspace_root.h"

namespace lq {

void to_json(json& j, const CheckResult& r) {
  j = json::object();
  j["check"] = r.check;
  j["exit_code"] = r.exit_code ? json(*r.exit_code) : json(nullptr);
  j["stdout"] = r.out;
  j["stderr"] = r.err;
}

CheckCommand check_command(const std::string& root, const std::string& check) {
  bool cargo = is_regular_file(join_to_root(root, "Cargo.toml"));
  bool package = is_regular_file(join_to_root(root, "package.json"));
  if (cargo && !package) return {"cargo", {check == "build" ? "build" : "check"}};
  if (check == "typecheck" && !package) return {"npm", {"run", "check"}};
  return {"npm", {"run", check}};
}

Result<CheckResult> run_workspace_check(const std::string& root, const std::string& check) {
  if (!is_check_name(check)) return Err("check is not allowed: " + check);
  if (!is_directory(root)) return Err("workspace is not a directory: " + root);
  CheckCommand command = check_command(root, check);
  ChildSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.working_dir = root;
  auto run = run_child(spec);
  if (!run) return Err("could not start " + command.program + ": " + run.error());
  CheckResult r;
  r.check = check;
  if (run->output.exit.code) r.exit_code = *run->output.exit.code;
  r.out = text::lossy(run->output.out);
  r.err = text::lossy(run->output.err);
  return r;
}

}  // namespace lq
