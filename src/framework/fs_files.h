// File operations of the pages' file facility, on paths the scope has already
// resolved. Every write replaces its file in one step, and what this creates is
// private to the user: folders 0700, files 0600.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq::fs {

namespace stdfs = std::filesystem;

struct DirEntry {
  std::string name;
  bool is_file = false;       // after following a link
  bool is_directory = false;  // after following a link
  bool is_symlink = false;
  // For a file: its size in bytes and when it last changed, in milliseconds
  // since 1970 with a fraction down to the nanosecond the system keeps, so a
  // cache of the file's content can tell it is still current.
  std::optional<std::uint64_t> size;
  std::optional<double> modified_ms;
};
void to_json(json& j, const DirEntry& e);

Result<std::string> read_bytes(const stdfs::path& p);
// Fails for content that is not UTF-8, which no JSON answer could carry.
Result<std::string> read_text(const stdfs::path& p);

// Writes a temporary file beside the target (its name does not end in ".json"),
// flushes it to disk and renames it over the target, so a reader or a crash sees
// either the old content or the new, never a part.
Status write_atomic(const stdfs::path& p, std::string_view bytes);

// The process id in the name of write_atomic's temporary file
// (".<target>.<pid>-<n>.tmp"); none for any other name.
std::optional<long> write_temp_owner(std::string_view name);

// Entries whose names are not UTF-8 are left out: the pages could not name them.
Result<std::vector<DirEntry>> list_dir(const stdfs::path& p);

// Creates the folder and its missing parents; an existing folder is fine.
Status make_dirs(const stdfs::path& p);

// Removes a file, a link or an empty folder; a missing one is an error.
Status remove_entry(const stdfs::path& p);

Status rename_entry(const stdfs::path& from, const stdfs::path& to);

Result<bool> path_exists(const stdfs::path& p);

}  // namespace lq::fs
