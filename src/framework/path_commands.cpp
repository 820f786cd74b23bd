#include "framework/path_commands.h"

#include "framework/path_helpers.h"

namespace lq {

void register_path_commands(CommandTable& table) {
  table.add("plugin:path|resolve_directory", Runs::main_thread, resolve_directory, Text{"directory"});
  table.add("plugin:path|join", Runs::main_thread, join_paths, TextList{"paths"});
  table.add("plugin:path|resolve", Runs::main_thread, resolve_path, TextList{"paths"});
  table.add("plugin:path|normalize", Runs::main_thread, normalize_path, Text{"path"});
  table.add("plugin:path|dirname", Runs::main_thread, dirname_of, Text{"path"});
  table.add("plugin:path|basename", Runs::main_thread, basename_of, Text{"path"});
  table.add("plugin:path|extname", Runs::main_thread, extname_of, Text{"path"});
  table.add("plugin:path|is_absolute", Runs::main_thread, is_absolute_path, Text{"path"});
}

}  // namespace lq
