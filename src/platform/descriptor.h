// An owned file descriptor and the writes every module shares.
#pragma once

#include <string_view>
#include <utility>

namespace lq {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes every byte, going on after a signal; false with errno set on failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace lq
