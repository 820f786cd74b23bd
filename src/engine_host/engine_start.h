// What a start of the engine names: the record the interface passes to
// engine_start and the paths and texts that follow from it.
#pragma once

#include <string>
#include <string_view>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

struct EngineStart {
  std::string id;
  std::string harnessDir;
  std::string projectDir;
  std::string patchYaml;
  std::string settingsYaml;
  std::string apiKey;

  // An object with the six text keys (others ignored) or an array of the six
  // texts in field order; the reason text otherwise.
  static Result<EngineStart> from_arg(const json& value);
};

// The harness folder joined with apps/cli/lib/bin.js, component by component.
std::string harness_entry_script(const std::string& harness_dir);

// "session-" + id + ".malder.yml"
std::string session_file_name(const std::string& id);

// An id names a file in the engine home: it must not be empty, "." or
// "..", and may hold only letters, digits, '-', '_' and '.'.
Status check_engine_id(const std::string& id);

// One output line as the interface receives it: invalid UTF-8 replaced by
// U+FFFD, the whole trailing run of CR and LF removed.
std::string engine_line_text(std::string_view raw);

}  // namespace lq
