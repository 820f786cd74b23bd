#include "engine/engine_start.h"

#include <array>

#include "framework/json_read.h"

namespace lq {

namespace {

constexpr std::array<const char*, 6> kKeys = {"id",         "harnessDir",   "projectDir",
                                              "patchYaml",  "settingsYaml", "apiKey"};

std::array<std::string*, 6> fields(EngineStart& s) {
  return {&s.id, &s.harness_dir, &s.project_dir, &s.patch_yaml, &s.settings_yaml, &s.api_key};
}

}  // namespace

Result<EngineStart> EngineStart::from_arg(const json& value) {
  EngineStart spec;
  auto out = fields(spec);
  if (value.is_array()) {
    if (value.size() != kKeys.size()) {
      return Err("invalid length " + std::to_string(value.size()) +
                 ", expected struct EngineStart with 6 elements");
    }
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto text = args::as_text(value[i]);
      if (!text) return Err(text.error());
      *out[i] = std::move(text).value();
    }
    return spec;
  }
  if (!value.is_object()) return Err(args::invalid_type(value, "struct EngineStart"));
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto it = value.find(kKeys[i]);
    if (it == value.end()) return Err(std::string("missing field `") + kKeys[i] + "`");
    auto text = args::as_text(*it);
    if (!text) return Err(text.error());
    *out[i] = std::move(text).value();
  }
  return spec;
}

}  // namespace lq
