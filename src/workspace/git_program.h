// Git as the workspace commands start it.
#pragma once

#include <string>
#include <vector>

#include "platform/child_process.h"

namespace lq {

// "git" found through the search path (absolute entries only, so a `git`
// planted in the workspace is never preferred), with the given arguments and
// working folder, standard input empty, both streams captured, and the
// variables that would point Git at another repository (GIT_DIR, GIT_WORK_TREE
// and their kin, inherited from whoever started the program) removed.
ChildSpec git_child(std::vector<std::string> args, const std::string& folder);

// The options every internal Git call of capture, restore and the tracked-file
// test puts before its command: paths printed unquoted (non-ASCII names stay
// readable and restorable) and pathspecs taken literally.
std::vector<std::string> git_internal_options();

}  // namespace lq
