#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/child_process.h"
#include "platform/child_process_input.h"

namespace lq {

namespace {

constexpr const char* kNoBytesTaken = "the pipe accepted no bytes";

}  // namespace

InputWriter::InputWriter(int fd) : fd_(fd), wake_fd_(::eventfd(0, EFD_CLOEXEC)) {
  ignore_sigpipe();
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

InputWriter::~InputWriter() { close(); }

std::optional<std::string> InputWriter::write_now(std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      return n == 0 ? std::string(kNoBytesTaken) : system_error_text(errno);
    }
  }
  bytes.erase(0, done);
  return std::nullopt;
}

std::optional<std::string> InputWriter::write_all(std::string bytes) {
  for (;;) {
    if (auto failed = write_now(bytes)) return failed;
    if (bytes.empty()) return std::nullopt;
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return system_error_text(errno);
    if (fds[1].revents != 0) return std::nullopt;
  }
}

Status InputWriter::write(std::string bytes) {
  std::lock_guard lock(mutex_);
  if (failure_) return Err(*failure_);
  if (closing_) return Err(system_error_text(EBADF));
  if (queue_.empty() && !busy_) {
    if (auto failed = write_now(bytes)) {
      failure_ = *failed;
      return Err(*failed);
    }
    if (bytes.empty()) return ok_status();
  }
  queue_.push_back(std::move(bytes));
  queued_.notify_one();
  return ok_status();
}

void InputWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    if (closing_) return;
    std::string chunk = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    auto failed = write_all(std::move(chunk));
    lock.lock();
    busy_ = false;
    if (failed) {
      failure_ = *failed;
      queue_.clear();
    }
  }
}

void InputWriter::close() {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    closing_ = true;
    queue_.clear();
    queued_.notify_all();
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  ::close(fd_);
  ::close(wake_fd_);
  fd_ = wake_fd_ = -1;
}

}  // namespace lq
