#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/child_process_lines.h"

namespace lq {

bool LineSplitter::feed(std::string_view bytes, const Emit& emit) {
  for (;;) {
    const std::size_t lf = bytes.find('\n');
    const std::size_t part = lf == std::string_view::npos ? bytes.size() : lf;
    if (partial_.size() + part > max_line_) {
      partial_ = {};
      return false;
    }
    if (lf == std::string_view::npos) break;
    partial_.append(bytes.substr(0, lf));
    emit(std::exchange(partial_, {}));
    bytes.remove_prefix(lf + 1);
  }
  partial_.append(bytes);
  return true;
}

void LineSplitter::finish(const Emit& emit) {
  if (!partial_.empty()) emit(std::exchange(partial_, {}));
}

void stream_lines(int fd, ChildStream stream, const LineSink& sink, int stop_fd, std::size_t max_line,
                  std::size_t buffer) {
  std::vector<char> chunk(buffer);
  LineSplitter splitter(max_line);
  const LineSplitter::Emit emit = [&](std::string line) {
    if (sink.line) sink.line(stream, std::move(line));
  };
  bool whole = true;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, stop_fd < 0 ? 1 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    whole = splitter.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)), emit);
    if (!whole) break;
  }
  if (whole) {
    splitter.finish(emit);
  } else if (sink.too_long) {
    sink.too_long(stream);
  }
  if (sink.end) sink.end(stream);
  ::close(fd);
}

}  // namespace lq
