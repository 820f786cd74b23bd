// The engine's start specification, the one record the interface passes in.
#pragma once

#include <string>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

struct EngineStart {
  std::string id;
  std::string harness_dir;
  std::string project_dir;
  std::string patch_yaml;
  std::string settings_yaml;
  std::string api_key;

  // Reads the lower-camel-case object or the array of the six fields in
  // order; the reason text names what did not fit.
  static Result<EngineStart> from_arg(const json& value);
};

}  // namespace lq
