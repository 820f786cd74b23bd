// The folders the pages' file facility may touch. Every path is resolved to its
// canonical form (symlinks and `..` resolved) before it is compared, and
// comparison is by whole path components, so neither a link nor a name such as
// "/home/user-other" can reach past a root.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "framework/result.h"

namespace lq::fs {

namespace stdfs = std::filesystem;

struct Scope {
  std::vector<stdfs::path> roots;  // canonical
};

// What the user's folders are, gathered so the scope can be built without an environment.
struct ScopeSources {
  std::string home;           // HOME; empty when unset
  std::string xdg_data_home;  // XDG_DATA_HOME; empty when unset
  std::string data_dir;       // the resolved data folder
};

ScopeSources read_scope_sources(const std::string& data_dir);

// The home folder, the per-user application-data folder (lumaro-quarn), the data
// folder and its chats folder (a link to elsewhere is followed), each canonical.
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
