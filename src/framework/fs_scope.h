// The folders the pages' file facility may touch. Every path is resolved to its
// canonical form (symlinks and `..` resolved) before it is compared, and
// comparison is by whole path components, so neither a link nor a name such as
// "/home/user-other" can reach past a root.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/result.h"

namespace lq::fs {

namespace stdfs = std::filesystem;

struct Scope {
  std::vector<stdfs::path> roots;  // canonical
};

// The program's data folder as the facilities see it.
struct DataFolder {
  std::function<std::string()> path;  // resolved afresh on each call, so a moved folder is in scope at once
  std::vector<std::string> linked_subfolders;  // below it, admitted also where they link elsewhere
};

// What the user's folders are, gathered so the scope can be built without an environment.
struct ScopeSources {
  std::string home;           // HOME; empty when unset
  std::string xdg_data_home;  // XDG_DATA_HOME; empty when unset
  std::string app_name;       // the program's folder below the data home; empty: none
  std::string data_dir;       // the resolved data folder
  std::vector<std::string> data_subfolders;  // DataFolder::linked_subfolders
};

// The environment, the application's name and the data folder of this call.
ScopeSources read_scope_sources(const DataFolder& data);

// The home folder, the program's application-data folder, the data folder and
// its linked subfolders (a link to elsewhere is followed), each canonical.
Scope user_scope(const ScopeSources& sources);

// Whether p lies inside root (or is root), comparing whole components of
// already-normalised absolute paths.
bool within(const stdfs::path& p, const stdfs::path& root);

// How the last component of a path is treated.
enum class Last {
  follow,  // resolved like every other component: reads and writes reach the link's target
  keep,    // left as named: remove and rename act on a link itself
};

// The canonical form of path when it lies in the scope, else an error naming the path.
Result<stdfs::path> resolve(const Scope& scope, const std::string& path, Last last = Last::follow);

}  // namespace lq::fs
