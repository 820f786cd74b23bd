#include "workspace/git_program.h"

namespace lq {

ChildSpec git_child(std::vector<std::string> args, const std::string& folder) {
  ChildSpec spec;
  spec.program = "git";
  spec.args = std::move(args);
  spec.working_dir = folder;
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                           "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_COMMON_DIR", "GIT_NAMESPACE", "GIT_PREFIX"}) {
    spec.env.emplace_back(name, std::nullopt);
  }
  return spec;
}

std::vector<std::string> git_internal_options() { return {"-c", "core.quotepath=off", "--literal-pathspecs"}; }

}  // namespace lq
