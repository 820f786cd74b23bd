// One folder of a chat's own files, as the files panel lists it. The page may
// read only below the data folder's "chat-files": a chat's folder path is
// local data, never trusted to point anywhere else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/command_dispatcher.h"
#include "framework/json.h"
#include "framework/result.h"

namespace lq {

struct ChatFolderEntry {
  std::string name;
  bool dir = false;        // after following a link
  std::uint64_t size = 0;  // bytes; 0 for folders and when it cannot be read
};
void to_json(json& j, const ChatFolderEntry& e);

inline constexpr const char* kOutsideChatFiles = "folder is outside the chat files folder";

// The entries of `path`, which must lie inside `data_dir`/chat-files once links
// are resolved. Names that are not UTF-8 are left out.
Result<std::vector<ChatFolderEntry>> list_chat_folder(const std::string& data_dir, const std::string& path);

// Registers `list_chat_folder` (argument `path`).
void register_chat_folder_commands(CommandTable& table, std::function<std::string()> data_dir);

}  // namespace lq
