// Workspace checks. Linux form: npm by its plain name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

struct CheckResult {
  std::string check;
  std::optional<std::int32_t> exit_code;  // none when a signal ended the check
  std::string out;                        // "stdout"
  std::string err;                        // "stderr"
};
void to_json(json& j, const CheckResult& r);

struct CheckCommand {
  std::string program;
  std::vector<std::string> args;
};
// The program and arguments for a check in a root (files tested there).
CheckCommand check_command(const std::string& root, const std::string& check);

Result<CheckResult> run_workspace_check(const std::string& root, const std::string& check);

}  // namespace lq
