#include "framework/fs_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <regex>

#include "framework/text.h"
#include "platform/descriptor.h"

namespace lq::fs {

namespace {

Err failed(const char* what, const stdfs::path& p, int err) {
  return Err(std::string("could not ") + what + " " + p.string() + ": " + std::strerror(err));
}

constexpr std::size_t kNameBytes = 255;

// The temporary name carries the target's name for whoever looks into the
// folder, cut (between UTF-8 characters) so that a target of the longest name a
// file system takes can still be written.
stdfs::path temp_beside(const stdfs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  const std::string tail = "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
  std::string name = target.filename().string();
  const std::size_t room = kNameBytes - 1 - tail.size();
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return target.parent_path() / ("." + name + tail);
}

// Makes a finished rename survive a power cut too.
void sync_dir(const stdfs::path& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.valid()) ::fsync(d.get());
}

}  // namespace

void to_json(json& j, const DirEntry& e) {
  j = json{{"name", e.name}, {"is_file", e.is_file}, {"is_directory", e.is_directory}, {"is_symlink", e.is_symlink}};
  if (e.size) j["size"] = *e.size;
  if (e.modified_ms) j["modified_ms"] = *e.modified_ms;
}

Result<std::string> read_bytes(const stdfs::path& p) {
  // O_NONBLOCK: opening a FIFO or a device must not hold the event loop; only
  // regular files are read.
  Fd f(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!f.valid()) return failed("read", p, errno);
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return failed("read", p, errno);
  if (S_ISDIR(st.st_mode)) return failed("read", p, EISDIR);
  if (!S_ISREG(st.st_mode)) return Err("could not read " + p.string() + ": not a regular file");
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed("read", p, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::string> read_text(const stdfs::path& p) {
  auto bytes = read_bytes(p);
  if (!bytes) return bytes;
  if (!text::is_valid_utf8(*bytes)) return Err("could not read " + p.string() + ": the file is not UTF-8 text");
  return bytes;
}

Status write_atomic(const stdfs::path& p, std::string_view bytes) {
  const stdfs::path tmp = temp_beside(p);
  {
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!f.valid()) return failed("write", p, errno);
    if (!write_all(f.get(), bytes) || ::fsync(f.get()) != 0) {
      int err = errno;
      ::unlink(tmp.c_str());
      return failed("write", p, err);
    }
  }
  if (::rename(tmp.c_str(), p.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return failed("write", p, err);
  }
  sync_dir(p.parent_path());
  return ok_status();
}

std::optional<long> write_temp_owner(std::string_view name) {
  static const std::regex kTemp(R"(\..+\.([1-9][0-9]{0,9})-[0-9]+\.tmp)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(name.begin(), name.end(), m, kTemp)) return std::nullopt;
  return std::stol(m[1].str());
}

Result<std::vector<DirEntry>> list_dir(const stdfs::path& p) {
  std::error_code ec;
  stdfs::directory_iterator it(p, ec);
  if (ec) return failed("read folder", p, ec.value());
  std::vector<DirEntry> out;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name)) continue;
    std::error_code e2;
    DirEntry entry{name, it->is_regular_file(e2), it->is_directory(e2), it->is_symlink(e2)};
    struct stat st {};
    if (entry.is_file && ::stat(it->path().c_str(), &st) == 0) {
      entry.size = static_cast<std::uint64_t>(st.st_size);
      entry.modified_ms = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
    }
    out.push_back(std::move(entry));
  }
  if (ec) return failed("read folder", p, ec.value());
  return out;
}

Status make_dirs(const stdfs::path& p) {
  stdfs::path sofar;
  for (const auto& part : p) {
    sofar /= part;
    if (part.empty() || sofar == sofar.root_path()) continue;
    if (::mkdir(sofar.c_str(), 0700) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(sofar.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return failed("create folder", p, err == EEXIST ? ENOTDIR : err);
  }
  return ok_status();
}

Status remove_entry(const stdfs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return failed("remove", p, errno);
  int rc = S_ISDIR(st.st_mode) ? ::rmdir(p.c_str()) : ::unlink(p.c_str());
  if (rc != 0) return failed("remove", p, errno);
  return ok_status();
}

Status rename_entry(const stdfs::path& from, const stdfs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    return Err("could not rename " + from.string() + " to " + to.string() + ": " + std::strerror(err));
  }
  sync_dir(to.parent_path());
  return ok_status();
}

Result<bool> path_exists(const stdfs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return failed("look up", p, errno);
}

}  // namespace lq::fs
