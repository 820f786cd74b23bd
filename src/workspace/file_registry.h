// The workspace file registry: per workspace key, the relative
// paths of the files created through create_workspace_file since the last
// capture or restore, each as passed, in creation order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "workspace/guarded.h"

namespace lq {

using CreatedFiles = std::map<std::string, std::vector<std::string>>;

// The one process-wide registry, created empty on first use.
Guarded<CreatedFiles>& workspace_file_registry();

inline constexpr const char* kFileRegistryUnavailable = "workspace file registry is unavailable";

}  // namespace lq
