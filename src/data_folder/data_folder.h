// Where the data folder is: resolved again on every use, creating nothing.
#pragma once

#include <optional>
#include <string>

namespace lq {

// What resolution reads, gathered so the rules can be tested without an environment.
struct DataDirSources {
  std::optional<std::string> env_override;  // LUMARO_DATA_DIR
  std::optional<std::string> file_override; // content of data-dir.txt beside the executable
  std::optional<std::string> home;          // HOME
  std::string account_home;                 // the user's home from the account database
};

// BOMs at the start, white space at both ends and trailing separators removed;
// none when nothing is left.
std::optional<std::string> clean_dir_value(const std::string& value);

std::string resolve_data_dir_from(const DataDirSources& sources);

DataDirSources read_data_dir_sources();
std::string resolve_data_dir();

// The data folder joined with one more path component.
std::string data_dir_file(const std::string& name);

}  // namespace lq
