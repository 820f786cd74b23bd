// Line streaming of a child's output: bytes cut at each LF, a line of up to
// kMaxLineBytes kept whole, a last line without LF delivered at the end. A
// longer line ends the reading of its stream, so a child cannot make this
// process hold more than one line's worth of its output.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lq {

enum class ChildStream { out, err };

inline constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;

// Where the lines of a `ChildOutput::lines` stream go. Both run on that
// stream's own reader thread; each stream keeps its own order, nothing orders
// one stream against the other.
struct LineSink {
  std::function<void(ChildStream, std::string)> line;  // the bytes of one line, without its LF
  std::function<void(ChildStream)> end;                // once, after the stream's last line
  // Once, when a line grows past the limit: no line follows, the stream is
  // closed (the child's further writes to it fail) and `end` comes next.
  std::function<void(ChildStream)> too_long;
};

class LineSplitter {
 public:
  using Emit = std::function<void(std::string)>;
  explicit LineSplitter(std::size_t max_line = kMaxLineBytes) : max_line_(max_line) {}
  // Emits every line the bytes complete; false, emitting nothing more, once
  // a line holds more than max_line bytes.
  bool feed(std::string_view bytes, const Emit& emit);
  // Emits the bytes after the last LF, when there are any.
  void finish(const Emit& emit);

 private:
  std::size_t max_line_;
  std::string partial_;
};

// Reads fd through a buffer of `buffer` bytes until end of file, a read
// error, a line over max_line bytes or a signal on stop_fd (readable: stop),
// handing each line to sink.line, then calls sink.end and closes fd.
void stream_lines(int fd, ChildStream stream, const LineSink& sink, int stop_fd = -1,
                  std::size_t max_line = kMaxLineBytes, std::size_t buffer = 8192);

}  // namespace lq
