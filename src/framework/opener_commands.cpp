#include "framework/opener_commands.h"

#include "framework/opener.h"

namespace lq {

void register_opener_commands(CommandTable& table, fs::DataFolder data) {
  table.add("plugin:opener|open_url", Runs::main_thread, open_url, Text{"url"}, OptText{"with"});
  table.add(
      "plugin:opener|open_path", Runs::main_thread,
      [data = std::move(data)](const std::string& path, const std::optional<std::string>& with) {
        return open_path(fs::user_scope(fs::read_scope_sources(data)), path, with);
      },
      Text{"path"}, OptText{"with"});
  table.add("plugin:opener|reveal_item_in_dir", Runs::main_thread, reveal_in_folder, Text{"path"});
}

}  // namespace lq
