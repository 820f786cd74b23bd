#include "workspace/chat_folder.h"

#include <filesystem>
#include <system_error>

#include "framework/fs_scope.h"
#include "framework/text.h"

namespace lq {

namespace stdfs = std::filesystem;

void to_json(json& j, const ChatFolderEntry& e) { j = json{{"name", e.name}, {"dir", e.dir}, {"size", e.size}}; }

Result<std::vector<ChatFolderEntry>> list_chat_folder(const std::string& data_dir, const std::string& path) {
  std::error_code ec;
  const stdfs::path base = stdfs::weakly_canonical(stdfs::path(data_dir) / "chat-files", ec);
  if (ec || data_dir.empty()) return Err(kOutsideChatFiles);
  const stdfs::path folder = stdfs::weakly_canonical(stdfs::path(path), ec);
  if (ec || !stdfs::path(path).is_absolute() || !fs::within(folder, base)) return Err(kOutsideChatFiles);

  stdfs::directory_iterator it(folder, ec);
  if (ec) return Err("could not read folder: " + ec.message());
  std::vector<ChatFolderEntry> out;
  for (const stdfs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    if (!text::is_valid_utf8(name)) continue;
    ChatFolderEntry e{std::move(name)};
    std::error_code kind;
    e.dir = entry.is_directory(kind);
    if (!e.dir && entry.is_regular_file(kind)) {
      std::error_code size;
      const auto bytes = entry.file_size(size);
      e.size = size ? 0 : bytes;
    }
    out.push_back(std::move(e));
  }
  return out;
}

void register_chat_folder_commands(CommandTable& table, std::function<std::string()> data_dir) {
  table.add("list_chat_folder", Runs::main_thread,
            [data_dir = std::move(data_dir)](std::string path) { return list_chat_folder(data_dir(), path); },
            Text{"path"});
}

}  // namespace lq
