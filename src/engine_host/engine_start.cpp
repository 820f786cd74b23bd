#include "engine_host/engine_start.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "framework/json_read.h"
#include "framework/text.h"

namespace lq {

namespace {

constexpr std::array<const char*, 6> kFields = {"id", "harnessDir", "projectDir", "patchYaml", "settingsYaml", "apiKey"};

std::array<std::string*, 6> slots(EngineStart& s) {
  return {&s.id, &s.harnessDir, &s.projectDir, &s.patchYaml, &s.settingsYaml, &s.apiKey};
}

}  // namespace

Result<EngineStart> EngineStart::from_arg(const json& value) {
  EngineStart out;
  const auto fields = slots(out);
  if (value.is_array()) {
    if (value.size() < kFields.size()) {
      return Err("invalid length " + std::to_string(value.size()) + ", expected struct EngineStart with 6 elements");
    }
    if (value.size() > kFields.size()) {
      return Err("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto text = args::as_text(value[i]);
      if (!text) return Err(text.error());
      *fields[i] = std::move(text).value();
    }
    return out;
  }
  if (!value.is_object()) return Err(args::invalid_type(value, "struct EngineStart"));
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const auto it = value.find(kFields[i]);
    if (it == value.end()) return Err(std::string("missing field `") + kFields[i] + "`");
    auto text = args::as_text(*it);
    if (!text) return Err(text.error());
    *fields[i] = std::move(text).value();
  }
  return out;
}

std::string harness_entry_script(const std::string& harness_dir) {
  return (std::filesystem::path(harness_dir) / "apps" / "cli" / "lib" / "bin.js").string();
}

std::string session_file_name(const std::string& id) { return "session-" + id + ".malder.yml"; }

Status check_engine_id(const std::string& id) {
  const bool plain = std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.';
  });
  if (id.empty() || id == "." || id == ".." || id.find("..") != std::string::npos || !plain) {
    return Err("The engine id \"" + text::lossy(id) + "\" cannot name a session file.");
  }
  return ok_status();
}

std::string engine_line_text(std::string_view raw) {
  while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
  return text::lossy(raw);
}

}  // namespace lq
