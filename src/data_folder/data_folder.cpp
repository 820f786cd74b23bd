#include "data_folder/data_folder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "framework/text.h"
#include "platform/executable.h"
#include "platform/user.h"

namespace lq {

std::optional<std::string> clean_dir_value(const std::string& value) {
  std::string_view v = text::strip_leading_boms(value);
  v = text::trim(v);
  while (!v.empty() && (v.back() == '/' || v.back() == '\\')) v.remove_suffix(1);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

std::string resolve_data_dir_from(const DataDirSources& s) {
  for (const auto& candidate : {s.env_override, s.file_override}) {
    if (!candidate || !text::is_valid_utf8(*candidate)) continue;
    if (auto cleaned = clean_dir_value(*candidate)) return *cleaned;
  }
  std::optional<std::string> home;
  if (s.home && text::is_valid_utf8(*s.home)) home = clean_dir_value(*s.home);
  if (!home) home = clean_dir_value(s.account_home);
  return (home ? *home : std::string("/tmp")) + "/LumaroQuarn-Data";
}

DataDirSources read_data_dir_sources() {
  DataDirSources s;
  if (const char* env = std::getenv("LUMARO_DATA_DIR")) s.env_override = env;
  if (auto dir = executable_dir()) {
    std::ifstream in(*dir + "/data-dir.txt", std::ios::binary);
    if (in) {
      std::ostringstream content;
      content << in.rdbuf();
      s.file_override = content.str();
    }
  }
  if (const char* home = std::getenv("HOME")) s.home = home;
  s.account_home = account_home().value_or("");
  return s;
}

std::string resolve_data_dir() { return resolve_data_dir_from(read_data_dir_sources()); }

std::string data_dir_file(const std::string& name) { return resolve_data_dir() + "/" + name; }

}  // namespace lq
