#include "framework/fs_facility.h"

#include "framework/base64.h"
#include "framework/fs_files.h"
#include "framework/fs_scope.h"

namespace lq {

void register_fs_commands(CommandTable& table, fs::DataFolder data) {
  using fs::Last;
  // The scope is rebuilt on each call: the data folder is resolved afresh.
  auto in_scope = [data = std::move(data)](const std::string& path, Last last = Last::follow) {
    return fs::resolve(fs::user_scope(fs::read_scope_sources(data)), path, last);
  };

  table.add("plugin:fs|read_text_file", Runs::main_thread,
            [in_scope](std::string path) -> Result<std::string> {
              auto p = in_scope(path);
              if (!p) return Err(p.error());
              return fs::read_text(*p);
            },
            Text{"path"});
  table.add("plugin:fs|read_file", Runs::main_thread,
            [in_scope](std::string path) -> Result<std::string> {
              auto p = in_scope(path);
              if (!p) return Err(p.error());
              auto bytes = fs::read_bytes(*p);
              if (!bytes) return bytes;
              return to_base64(*bytes);
            },
            Text{"path"});
  table.add("plugin:fs|write_text_file", Runs::main_thread,
            [in_scope](std::string path, std::string contents) -> Status {
              auto p = in_scope(path);
              if (!p) return Err(p.error());
              return fs::write_atomic(*p, contents);
            },
            Text{"path"}, Text{"contents"});
  table.add("plugin:fs|write_file", Runs::main_thread,
            [in_scope](std::string path, std::string data) -> Status {
              auto p = in_scope(path);
              if (!p) return Err(p.error());
              auto bytes = from_base64(data);
              if (!bytes) return Err("could not write " + path + ": invalid Base64 data");
              return fs::write_atomic(*p, *bytes);
            },
            Text{"path"}, Text{"data"});
  table.add("plugin:fs|read_dir", Runs::main_thread,
            [in_scope](std::string path) -> Result<std::vector<fs::DirEntry>> {
              auto p = in_scope(path);
              if (!p) return Err(p.error());
              return fs::list_dir(*p);
            },
            Text{"path"});
  table.add("plugin:fs|mkdir", Runs::main_thread,
            [in_scope](std::string path) -> Status {
              auto p = in_scope(path);
              if (!p) return Err(p.error());
              return fs::make_dirs(*p);
            },
            Text{"path"});
  table.add("plugin:fs|remove", Runs::main_thread,
            [in_scope](std::string path) -> Status {
              auto p = in_scope(path, Last::keep);
              if (!p) return Err(p.error());
              return fs::remove_entry(*p);
            },
            Text{"path"});
  table.add("plugin:fs|rename", Runs::main_thread,
            [in_scope](std::string from, std::string to) -> Status {
              auto a = in_scope(from, Last::keep);
              if (!a) return Err(a.error());
              auto b = in_scope(to, Last::keep);
              if (!b) return Err(b.error());
              return fs::rename_entry(*a, *b);
            },
            Text{"oldPath"}, Text{"newPath"});
  table.add("plugin:fs|exists", Runs::main_thread,
            [in_scope](std::string path) -> Result<bool> {
              auto p = in_scope(path);
              if (!p) return Err(p.error());
              return fs::path_exists(*p);
            },
            Text{"path"});
}

}  // namespace lq
