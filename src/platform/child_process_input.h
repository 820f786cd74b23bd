// The write end of a child's standard-input pipe. Writing never blocks the
// caller: what the pipe takes at once is written at once, the rest waits in a
// queue that the writer's own thread hands over as the child reads. Bytes
// leave in the order they were given.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "framework/result.h"

namespace lq {

class InputWriter {
 public:
  explicit InputWriter(int fd);  // takes the pipe's write end
  ~InputWriter();
  InputWriter(const InputWriter&) = delete;
  InputWriter& operator=(const InputWriter&) = delete;

  // Hands the bytes over. Fails with the system's text when the pipe is
  // broken, closed, or a queued write failed before (that failure stays).
  Status write(std::string bytes);

  // Drops what is queued, stops the writer thread and closes the pipe.
  void close();

 private:
  void run();
  // Writes what the pipe takes without waiting; the error text on failure.
  std::optional<std::string> write_now(std::string& bytes);
  // Writes everything, waiting for room; none when closed meanwhile.
  std::optional<std::string> write_all(std::string bytes);

  int fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends a wait for room
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::string> queue_;
  bool busy_ = false;  // the thread is writing a chunk taken from the queue
  bool closing_ = false;
  std::optional<std::string> failure_;
  std::thread thread_;
};

}  // namespace lq
