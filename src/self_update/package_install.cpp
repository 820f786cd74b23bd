#include "self_update/package_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <regex>

#include "platform/child_process.h"
#include "self_update/app_exe_path.h"
#include "self_update/minisign.h"
#include "self_update/release_comment.h"

namespace fs = std::filesystem;

namespace lq {

namespace {

// A file beside the target, mode 0600 until it is complete; removed unless kept.
class TempFile {
 public:
  static Result<TempFile> create(const fs::path& folder) {
    std::string path = (folder / (kUpdateTempPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return Err("could not create the update file: " + system_error_text(errno));
    return TempFile(fd, path);
  }
  TempFile(TempFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1, o.path_.clear(); }
  TempFile(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Opens the file that another program wrote under this name in place of the first.
  Status reopen() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return Err("could not open the update file: " + system_error_text(errno));
    if (!S_ISREG(st.st_mode)) return Err("the update file is not a regular file");
    return ok_status();
  }

  Status write(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Err("could not write the update file: " + system_error_text(errno));
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return ok_status();
  }

  // Makes the file executable, flushes it and renames it over `target`.
  Status replace(const std::string& target) {
    if (::fchmod(fd_, 0755) != 0 || ::fsync(fd_) != 0 || ::close(fd_) != 0) {
      fd_ = -1;
      return Err("could not finish the update file: " + system_error_text(errno));
    }
    fd_ = -1;
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return Err("could not replace " + target + ": " + system_error_text(errno));
    }
    path_.clear();
    const int dir = ::open(fs::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return ok_status();
  }

 private:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

Result<TempFile> download(const AvailableUpdate& update, const InstallConfig& config, const fs::path& folder) {
  auto file = TempFile::create(folder);
  if (!file) return Err(file.error());
  auto head = http_get(update.url, "application/octet-stream", config.limits,
                       [&](const char* data, std::size_t size) { return file->write(data, size); });
  if (!head) return Err(head.error());
  if (!head->success()) {
    return Err("Download request failed with status: " + std::to_string(head->status) + " " + head->reason);
  }
  if (::fsync(file->fd()) != 0) return Err("could not write the update file: " + system_error_text(errno));
  return std::move(*file);
}

bool is_gzip(const std::string& path) {
  unsigned char magic[2] = {0, 0};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read_two = ::read(fd, magic, 2) == 2;
  ::close(fd);
  return read_two && magic[0] == 0x1f && magic[1] == 0x8b;
}

// The executable out of a verified .tar.gz, unpacked by tar straight into a
// new file beside the target, so it never passes through memory.
Result<TempFile> unpack(const TempFile& archive, const fs::path& folder, std::uint64_t limit) {
  auto file = TempFile::create(folder);  // the name tar writes to
  if (!file) return Err(file.error());
  const std::string name = fs::path(file->path()).filename().string();
  ChildSpec tar;
  tar.program = "tar";
  tar.args = {"-xzf", archive.path(), "-C", folder.string(), "--no-same-owner", "--no-same-permissions",
              "--transform=s|^" + std::string(kProgramFileName) + "$|" + name + "|", kProgramFileName};
  tar.out = ChildOutput::discard;
  tar.err = ChildOutput::discard;
  auto run = run_child(tar);
  if (!run) return Err("could not unpack the package: " + run.error());
  if (!run->output.exit.success()) return Err(std::string("the package holds no ") + kProgramFileName);
  if (auto opened = file->reopen(); !opened) return Err(opened.error());
  struct stat st {};
  if (::fstat(file->fd(), &st) != 0) return Err("could not open the update file: " + system_error_text(errno));
  if (st.st_size == 0) return Err(std::string("the package holds no ") + kProgramFileName);
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    return Err("the package holds a file larger than " + std::to_string(limit) + " bytes");
  }
  return std::move(*file);
}

}  // namespace

std::optional<UpdateTempName> parse_update_temp_name(std::string_view name) {
  static const std::regex kName(R"(\.lumaro-quarn-update-(?:([1-9][0-9]{0,9})-)?[A-Za-z0-9]{6})");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(name.begin(), name.end(), m, kName)) return std::nullopt;
  if (!m[1].matched) return UpdateTempName{};
  return UpdateTempName{std::stol(m[1].str())};
}

Status install_update(const AvailableUpdate& update, const InstallConfig& config) {
  const fs::path folder = fs::path(config.target).parent_path();
  auto package = download(update, config, folder);
  if (!package) return Err(package.error());
  auto comment = verify_minisign_file(config.public_key, update.signature, package->path());
  if (!comment) return Err(comment.error());
  if (auto matches = check_release_comment(*comment, update); !matches) return Err(matches.error());
  if (!is_gzip(package->path())) return package->replace(config.target);
  auto executable = unpack(*package, folder, config.limits.max_bytes);
  if (!executable) return Err(executable.error());
  return executable->replace(config.target);
}

}  // namespace lq
