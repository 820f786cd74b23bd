// Line streaming of a child's output: bytes cut at each LF, a line of any
// length kept whole, a last line without LF delivered at the end.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lq {

enum class ChildStream { out, err };

// Where the lines of a `ChildOutput::lines` stream go. Both run on that
// stream's own reader thread; each stream keeps its own order, nothing orders
// one stream against the other.
struct LineSink {
  std::function<void(ChildStream, std::string)> line;  // the bytes of one line, without its LF
  std::function<void(ChildStream)> end;                // once, after the stream's last line
};

class LineSplitter {
 public:
  using Emit = std::function<void(std::string)>;
  // Emits every line the bytes complete.
  void feed(std::string_view bytes, const Emit& emit);
  // Emits the bytes after the last LF, when there are any.
  void finish(const Emit& emit);

 private:
  std::string partial_;
};

// Reads fd through a buffer of `buffer` bytes until end of file or a read
// error, handing each line to sink.line, then calls sink.end and closes fd.
void stream_lines(int fd, ChildStream stream, const LineSink& sink, std::size_t buffer = 8192);

}  // namespace lq
