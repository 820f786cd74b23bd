#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/child_process_lines.h"

namespace lq {

void LineSplitter::feed(std::string_view bytes, const Emit& emit) {
  for (;;) {
    const std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) break;
    partial_.append(bytes.substr(0, lf));
    emit(std::exchange(partial_, {}));
    bytes.remove_prefix(lf + 1);
  }
  partial_.append(bytes);
}

void LineSplitter::finish(const Emit& emit) {
  if (!partial_.empty()) emit(std::exchange(partial_, {}));
}

void stream_lines(int fd, ChildStream stream, const LineSink& sink, std::size_t buffer) {
  std::vector<char> chunk(buffer);
  LineSplitter splitter;
  const LineSplitter::Emit emit = [&](std::string line) {
    if (sink.line) sink.line(stream, std::move(line));
  };
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    splitter.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)), emit);
  }
  splitter.finish(emit);
  if (sink.end) sink.end(stream);
  ::close(fd);
}

}  // namespace lq
