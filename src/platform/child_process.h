// Child processes: the one layer through which workspace commands, the engine
// and the updater start programs.
//
// - A program and an argument vector, never a shell string. A bare program
//   name is looked up in the search path, using only its absolute entries, so
//   a program planted in the working folder is never picked by a "." entry.
// - The program runs below a keeper process of its own that adopts every
//   descendant whose parent ends, also one that left the process group
//   (setsid); kill() ends every process below the keeper, so a time-out or a
//   cancel ends the whole tree the program started.
// - Output pipes are O_CLOEXEC (no other child inherits them), the child gets
//   no descriptor beyond its three standard streams, and the pipes are drained by a
//   reader thread while the child runs, so it never waits on a full pipe. Each
//   captured stream keeps at most `output_limit` bytes; the rest is read and
//   dropped. A `lines` stream is handed to a reader thread of its own
//   instead (start_line_readers), line by line; those threads end before
//   collect() returns or the object is gone, so a sink never outlives them.
// - Standard input can be a pipe written through an InputWriter, which never
//   blocks its caller.
// - Collecting waits for the end of the child, then at most a bounded time for
//   the pipes (a descendant may hold them open), ends what is left of the
//   tree and reaps the keeper.
// - SIGPIPE is ignored in this process (a write to a child that went away is an
//   error, not the end of the program); children start with default signals.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/result.h"
#include "platform/child_process_input.h"
#include "platform/child_process_lines.h"

namespace lq {

enum class ChildInput {
  empty,    // /dev/null
  inherit,  // this process's standard input
  pipe,     // a pipe written through input()
};

enum class ChildOutput {
  capture,  // piped and kept (up to the output limit)
  discard,  // /dev/null
  inherit,  // this process's stream
  lines,    // piped and streamed line by line (start_line_readers)
};

struct ChildSpec {
  std::string program;            // a bare name (looked up) or a path (relative to working_dir)
  std::vector<std::string> args;  // without the program itself
  std::string working_dir;        // empty: this process's own
  // Changes to the inherited environment, in order: a value sets the
  // variable, none removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Search path for a bare program name; none: this process's PATH.
  std::optional<std::string> search_path;
  ChildInput input = ChildInput::empty;
  ChildOutput out = ChildOutput::capture;
  ChildOutput err = ChildOutput::capture;
  std::size_t output_limit = std::numeric_limits<std::size_t>::max();  // bytes kept per captured stream
};

struct ChildExit {
  std::optional<int> code;    // the exit code, when the child exited
  std::optional<int> signal;  // the signal that ended it, when one did
  bool success() const { return code && *code == 0; }
};

struct ChildOutputs {
  ChildExit exit;
  std::string out;  // bytes as read, at most output_limit
  std::string err;
  bool out_cut = false;    // more than output_limit bytes arrived on standard output
  bool err_cut = false;    // the same for standard error
  bool killed = false;     // kill() was called before the child was reaped
  bool drain_cut = false;  // reading stopped before end of file (a descendant held a pipe)
};

class ChildProcess {
 public:
  // Starts the program; the error is the system's text.
  static Result<std::unique_ptr<ChildProcess>> start(const ChildSpec& spec);

  // Kills the tree when still running, stops the reader and reaps the keeper.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }

  // The standard-input pipe of a ChildInput::pipe child; null otherwise.
  // Closed when the child is collected or destroyed.
  std::shared_ptr<InputWriter> input() const { return input_; }

  // Starts one reader thread per `lines` stream, standard error first. Each
  // owns its pipe and a copy of the sink; collect() and the destructor join
  // them (a reader that collects or destroys this object from its own sink
  // is left to finish by itself). Call at most once.
  Status start_line_readers(const LineSink& sink);

  // Without blocking: whether the child has ended. Its keeper stays, so what
  // the child left behind can still be ended by kill().
  Result<bool> has_ended();

  // Waits at most `limit` for the child to end, waking as soon as it does;
  // true when it has ended.
  Result<bool> wait_for_end(std::chrono::milliseconds limit);

  // SIGKILL to every process of the child's tree, the child included.
  // Harmless once the child has ended; does nothing after collect().
  void kill();

  // Waits for the child to end, then up to drain_limit for the output pipes
  // to close (a descendant may hold them), ends what is left of the tree,
  // stops reading and reaps the keeper. Call once.
  Result<ChildOutputs> collect(std::chrono::milliseconds drain_limit = std::chrono::milliseconds(1000));

 private:
  ChildProcess() = default;
  void read_loop();
  void stop_reader();
  // Joins every line reader but the calling thread, telling them to stop
  // when the pipes stay open past `limit`.
  void join_line_readers(std::chrono::milliseconds limit);
  bool wait_reader(std::chrono::milliseconds limit);
  bool read_status_locked();  // true once the child's end is known
  bool keeper_ended() const;
  void end_tree_locked();
  Result<ChildExit> reap_locked();

  int pid_ = -1;       // the program
  int keeper_ = -1;    // its keeper, which leads the group and adopts the tree
  int keeper_fd_ = -1;  // pidfd of the keeper, readable once it has ended
  int status_fd_ = -1;  // the keeper's reports, read without blocking
  int out_fd_ = -1;
  int err_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that tells the reader to stop
  int line_fds_[2] = {-1, -1};  // the `lines` streams until their readers take them
  std::shared_ptr<InputWriter> input_;
  std::size_t limit_ = 0;

  std::mutex mutex_;  // guards the status, exit_ and reaped_ against kill()
  bool reaped_ = false;  // the keeper was reaped
  bool collected_ = false;
  std::optional<ChildExit> exit_;
  std::atomic<bool> killed_{false};

  std::thread reader_;
  std::mutex reader_mutex_;
  std::condition_variable reader_cv_;
  bool reader_done_ = false;
  // The line readers; their count of running threads is shared with them,
  // since a reader may end after the object it belongs to.
  struct LineReaderCount {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
  };
  std::shared_ptr<LineReaderCount> line_count_ = std::make_shared<LineReaderCount>();
  std::vector<std::thread> line_readers_;
  std::vector<std::thread::id> line_reader_ids_;
  bool reader_stopped_early_ = false;
  std::string out_;
  std::string err_;
  bool out_cut_ = false;
  bool err_cut_ = false;
};

// A whole run: start, wait (polling) until the child ends, the cancel flag is
// set or the time-out passes, kill in the last two cases, collect.
struct RunLimits {
  std::optional<std::chrono::milliseconds> timeout;  // none: wait without limit
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::milliseconds poll_interval{100};  // how often the flag and the time are looked at
  std::chrono::milliseconds drain_limit{1000};
};

struct RunOutcome {
  ChildOutputs output;
  bool timed_out = false;
  bool cancelled = false;
};

// Fails with the system's text when the program cannot be started or waited for.
Result<RunOutcome> run_child(const ChildSpec& spec, const RunLimits& limits = {});

// The program a bare name stands for in the search path (absolute entries
// only; the first regular, executable file); a name holding "/" is answered
// unchanged. Fails with the system's text for "not found".
Result<std::string> find_program(const std::string& name, const std::optional<std::string>& search_path = {});

// The search path: this process's PATH, or the usual folders when it is unset.
std::string program_search_path();

// The system's text for an errno value ("No such file or directory").
std::string system_error_text(int errnum);

// Ignores SIGPIPE for the whole process (once; start() calls it).
void ignore_sigpipe();

}  // namespace lq
