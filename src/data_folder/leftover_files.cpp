#include "data_folder/leftover_files.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "data_folder/data_folder.h"
#include "framework/fs_files.h"
#include "platform/keyring.h"
#include "self_update/app_exe_path.h"
#include "self_update/package_install.h"

namespace stdfs = std::filesystem;

namespace lq {

namespace {

// Deep enough for the data folder's own layout (chats, shots, …), shallow
// enough that a huge tree placed there by the user is not walked.
constexpr int kMaxDepth = 4;
// An update file of an earlier version names no process; a download writes
// at least once a minute until it is renamed, so one untouched this long is
// no live update's.
constexpr auto kUnnamedUpdateAge = std::chrono::minutes(10);

bool has_ended(long pid) {
  if (pid == static_cast<long>(::getpid())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool remove_file(const stdfs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_regular_file(ec) && !entry.is_symlink(ec) && stdfs::remove(entry.path(), ec);
}

int remove_write_temps(const stdfs::path& folder, bool with_subfolders) {
  int removed = 0;
  std::error_code ec;
  stdfs::recursive_directory_iterator it(folder, stdfs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const stdfs::directory_entry& entry = *it;
    if (entry.is_symlink(ec)) continue;
    if (entry.is_directory(ec)) {
      if (!with_subfolders || it.depth() + 1 >= kMaxDepth) it.disable_recursion_pending();
      continue;
    }
    const auto owner = fs::write_temp_owner(entry.path().filename().string());
    if (owner && has_ended(*owner) && remove_file(entry)) ++removed;
  }
  return removed;
}

bool is_stale(const stdfs::directory_entry& entry) {
  std::error_code ec;
  const auto modified = entry.last_write_time(ec);
  return !ec && stdfs::file_time_type::clock::now() - modified > kUnnamedUpdateAge;
}

int remove_update_files(const stdfs::path& folder) {
  int removed = 0;
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = parse_update_temp_name(it->path().filename().string());
    if (!name) continue;
    const bool orphaned = name->owner ? has_ended(*name->owner) : is_stale(*it);
    if (orphaned && remove_file(*it)) ++removed;
  }
  return removed;
}

}  // namespace

int remove_leftover_files(const LeftoverFolders& folders) {
  int removed = remove_write_temps(folders.data_dir, true);
  if (!folders.key_dir.empty()) removed += remove_write_temps(folders.key_dir, false);
  if (folders.exe_dir) removed += remove_update_files(*folders.exe_dir);
  return removed;
}

void remove_user_leftover_files() {
  LeftoverFolders folders;
  folders.data_dir = resolve_data_dir();
  const std::string key_file = keys::key_store_config_from_env().key_file;
  if (!key_file.empty()) folders.key_dir = stdfs::path(key_file).parent_path().string();
  if (auto exe = app_exe_path()) folders.exe_dir = stdfs::path(*exe).parent_path().string();
  remove_leftover_files(folders);
}

}  // namespace lq
