// Temporary files that a write or an update ended midway (kill -9, a power
// cut) left behind: the file writer's ".<name>.<pid>-<n>.tmp" files in the data
// folder and the key folder, and the updater's ".lumaro-quarn-update-*" files
// beside the executable. Only those names, only in these folders, and only
// when the process named in them has ended, so a live write keeps its file.
#pragma once

#include <optional>
#include <string>

namespace lq {

struct LeftoverFolders {
  std::string data_dir;                // searched with its subfolders, links not followed
  std::string key_dir;                 // the master key's folder, on its own
  std::optional<std::string> exe_dir;  // the executable's folder: update files only
};

// Answers how many files were removed.
int remove_leftover_files(const LeftoverFolders& folders);

// The user's folders, for start-up.
void remove_user_leftover_files();

}  // namespace lq
