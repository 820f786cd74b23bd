// The path helpers on the command table: plugin:path|resolve_directory
// {directory}, join {paths}, resolve {paths}, normalize, dirname, basename,
// extname, is_absolute {path}.
#pragma once

#include "framework/command_dispatcher.h"

namespace lq {

void register_path_commands(CommandTable& table);

}  // namespace lq
