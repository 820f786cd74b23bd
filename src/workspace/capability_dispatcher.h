// The capability dispatcher: the single entry of an agent's nine
// workspace capabilities.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

struct CapabilityResult {
  std::string capability;
  bool ok = false;
  std::string output;
  std::optional<std::int32_t> exit_code;
  bool timed_out = false;
  bool cancelled = false;
};
void to_json(json& j, const CapabilityResult& r);

// The nine capability names, in the Part's order.
const std::vector<std::string_view>& workspace_capabilities();

Result<CapabilityResult> dispatch_workspace_capability(const std::string& root, const std::string& capability,
                                                       const json& arguments, const std::string& request_id,
                                                       std::uint64_t timeout_ms);

}  // namespace lq
