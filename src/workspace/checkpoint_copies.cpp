#include "workspace/checkpoint_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_process.h"
#include "platform/descriptor.h"
#include "workspace/authority.h"
#include "workspace/workspace_root.h"

namespace lq {

namespace {

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

Result<CheckpointCopy> read_copy(int parent, const std::string& name) {
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return Err(system_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err(system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return Err("not a regular file");
  CheckpointCopy copy;
  copy.mode = st.st_mode & 07777;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Err(system_error_text(errno));
    if (got == 0) return copy;
    if (copy.bytes.size() + static_cast<std::size_t>(got) > kCheckpointCopyLimit) {
      return Err("the file is larger than 16 MiB");
    }
    copy.bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// The folder of `parts` below the root, made where missing, one part at a time without following links.
Result<Fd> make_folders_below(const std::string& canonical_root, const std::vector<std::string>& folders) {
  auto opened = open_folder_below(canonical_root, {});
  if (!opened) return Err(opened.error());
  Fd folder = std::move(opened).value();
  for (const auto& part : folders) {
    if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return Err(system_error_text(errno));
    Fd next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return Err(system_error_text(errno));
    folder = std::move(next);
  }
  return folder;
}

Status write_copy(const std::string& canonical_root, const std::string& relative, const CheckpointCopy& copy) {
  std::vector<std::string> parts;
  for (std::size_t begin = 0; begin <= relative.size();) {
    std::size_t end = relative.find('/', begin);
    if (end == std::string::npos) end = relative.size();
    parts.push_back(relative.substr(begin, end - begin));
    begin = end + 1;
  }
  auto folder = make_folders_below(canonical_root, std::vector<std::string>(parts.begin(), parts.end() - 1));
  if (!folder) return Err(folder.error());
  Fd fd(::openat(folder->get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 copy.mode));
  if (!fd.valid()) return Err(system_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Err("not a regular file");
  if (::ftruncate(fd.get(), 0) != 0 || !write_all(fd.get(), copy.bytes) || ::fchmod(fd.get(), copy.mode) != 0) {
    return Err(system_error_text(errno));
  }
  return ok_status();
}

}  // namespace

Guarded<CheckpointCopies>& checkpoint_copies() {
  static Guarded<CheckpointCopies> copies;
  return copies;
}

Status keep_checkpoint_copy(const std::string& canonical_root, const std::vector<std::string>& parts, int parent,
                            const std::string& name) {
  const std::string key = workspace_key(canonical_root);
  auto checkpoint = workspace_authority().with([&](AuthorityMap& m) { return m.count(key) > 0; });
  if (!checkpoint) return Err(kAuthorityUnavailable);
  if (!*checkpoint) return ok_status();
  const std::string relative = joined(parts);
  auto kept = checkpoint_copies().with([&](CheckpointCopies& c) { return c[key].count(relative) > 0; });
  if (!kept) return Err(kCheckpointCopiesUnavailable);
  if (*kept) return ok_status();
  auto copy = read_copy(parent, name);
  if (!copy) return Err("could not keep a checkpoint copy of " + relative + ": " + copy.error());
  if (!checkpoint_copies().with([&](CheckpointCopies& c) { c[key].emplace(relative, std::move(copy).value()); })) {
    return Err(kCheckpointCopiesUnavailable);
  }
  return ok_status();
}

Result<std::vector<std::string>> put_back_checkpoint_copies(const std::string& canonical_root) {
  const std::string key = workspace_key(canonical_root);
  auto taken = checkpoint_copies().with([&](CheckpointCopies& c) {
    auto copies = std::move(c[key]);
    c.erase(key);
    return copies;
  });
  if (!taken) return Err(kCheckpointCopiesUnavailable);
  std::vector<std::string> written;
  for (auto it = taken->begin(); it != taken->end(); ++it) {
    if (auto w = write_copy(canonical_root, it->first, it->second); !w) {
      // The copies not written back stay for the next restore.
      checkpoint_copies().with([&](CheckpointCopies& c) { c[key].insert(std::make_move_iterator(it), std::make_move_iterator(taken->end())); });
      return Err("could not restore " + it->first + ": " + w.error());
    }
    written.push_back(it->first);
  }
  return written;
}

Status forget_checkpoint_copies(const std::string& canonical_root) {
  const std::string key = workspace_key(canonical_root);
  if (!checkpoint_copies().with([&](CheckpointCopies& c) { c.erase(key); })) return Err(kCheckpointCopiesUnavailable);
  return ok_status();
}

}  // namespace lq
