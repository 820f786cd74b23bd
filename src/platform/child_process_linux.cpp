// Linux child processes. Each program runs below a keeper: a process forked
// from this one that becomes a child subreaper, leads the process group and
// starts the program. A descendant that leaves the group (setsid) or loses its
// parent is adopted by the keeper, so the whole tree stays below it and can be
// ended; the keeper reports the program's start and exit over a pipe and ends
// once it has no children left. Every keeper also holds the read end of one
// lifeline pipe whose write end only this process holds: however this process
// ends, even by SIGKILL, the pipe breaks and each keeper ends its whole tree.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/child_process.h"

extern char** environ;

namespace lq {

namespace {

bool holds_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ChildExit exit_from_status(int status) {
  ChildExit e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

// The inherited environment with the child's own changes applied.
std::vector<std::string> child_environment(const ChildSpec& spec) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : spec.env) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
    if (value) env.push_back(prefix + *value);
  }
  return env;
}

struct PipePair {
  int read = -1;
  int write = -1;
  ~PipePair() {
    close_fd(read);
    close_fd(write);
  }
};

// What the keeper tells this process, one fixed-size record per write.
struct KeeperMessage {
  enum Kind : std::int32_t { started = 1, start_failed = 2, exited = 3 };
  std::int32_t kind;
  std::int32_t value;  // the program's pid, the errno of the failed start, the wait status
};

constexpr int kStatusFd = 3;    // the keeper's end of the status pipe
constexpr int kLifelineFd = 4;  // the keeper's read end of the lifeline

// The lifeline's read end, created once. Its write end stays open, close-on-exec,
// for the life of this process and reaches no other process.
int lifeline_read_end() {
  static const int fd = [] {
    int fds[2];
    return ::pipe2(fds, O_CLOEXEC) == 0 ? fds[0] : -1;
  }();
  return fd;
}

// Everything the keeper and the program need, prepared before the fork: after
// it, only async-signal-safe calls run (no allocation, no locks).
struct KeeperPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* working_dir;  // null: this process's own
  int stdio[3];             // the descriptor for 0, 1 and 2; -1 keeps this process's own
  int status_write;
  int lifeline;             // the lifeline's read end; -1: none could be made
};

void send(std::int32_t kind, std::int32_t value) {
  const KeeperMessage m{kind, value};
  ssize_t n;
  do {
    n = ::write(kStatusFd, &m, sizeof m);
  } while (n < 0 && errno == EINTR);
}

void close_from(unsigned first) {
  if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
  for (int fd = static_cast<int>(first); fd < 65536; ++fd) ::close(fd);
}

[[noreturn]] void run_program(const KeeperPlan& plan, int exec_report) {
  ::close(kStatusFd);
  ::close(kLifelineFd);
  sigset_t none;
  sigemptyset(&none);
  if (plan.working_dir && ::chdir(plan.working_dir) != 0) {
    const int e = errno;
    [[maybe_unused]] auto n = ::write(exec_report, &e, sizeof e);
    ::_exit(127);
  }
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  const int e = errno;
  [[maybe_unused]] auto n = ::write(exec_report, &e, sizeof e);
  ::_exit(127);
}

// The pid of every direct child of this process, read from /proc with plain
// system calls (the keeper may not allocate), each killed at once. A direct
// child cannot be reaped and its pid reused before this process waits for it.
void kill_children() {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return;
  const pid_t self = ::getpid();
  alignas(8) char entries[4096];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(entries + at);
      at += e->d_reclen;
      pid_t pid = 0;
      const char* c = e->d_name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (*c != '\0' || pid <= 0 || pid == self) continue;
      char path[64] = "/proc/";
      std::size_t len = 6;
      for (const char* d = e->d_name; *d && len < sizeof path - 6; ++d) path[len++] = *d;
      std::memcpy(path + len, "/stat", 6);
      const int stat = ::open(path, O_RDONLY | O_CLOEXEC);
      if (stat < 0) continue;
      char line[512];
      const ssize_t n = ::read(stat, line, sizeof line - 1);
      ::close(stat);
      if (n <= 0) continue;
      line[n] = '\0';
      // "pid (name) state ppid …": the name may hold blanks and parentheses.
      const char* close = nullptr;
      for (const char* p = line; *p; ++p) {
        if (*p == ')') close = p;
      }
      if (!close || close[1] == '\0' || close[2] == '\0' || close[3] == '\0') continue;
      pid_t parent = 0;
      for (const char* p = close + 4; *p >= '0' && *p <= '9'; ++p) parent = parent * 10 + (*p - '0');
      if (parent == self) ::kill(pid, SIGKILL);
    }
  }
  ::close(proc);
}

// The keeper: its own process group, a subreaper, signals blocked (only
// SIGKILL ends it), nothing held but the status pipe and the lifeline. When
// the lifeline breaks, it kills its children until none is left: whatever
// they leave behind is adopted by it and killed in turn.
[[noreturn]] void keep(const KeeperPlan& plan) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::setpgid(0, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  ::prctl(PR_SET_NAME, "child-keeper", 0, 0, 0);  // not taken for the program itself in a process list
  for (int target = 0; target < 3; ++target) {
    if (plan.stdio[target] >= 0) ::dup2(plan.stdio[target], target);  // dup2 clears close-on-exec
  }
  // Above the fixed numbers first, so neither lands on the other's place.
  const int status_write = ::fcntl(plan.status_write, F_DUPFD, 10);
  const int lifeline = plan.lifeline < 0 ? -1 : ::fcntl(plan.lifeline, F_DUPFD, 10);
  ::dup2(status_write, kStatusFd);
  if (lifeline >= 0) ::dup2(lifeline, kLifelineFd);
  close_from(kLifelineFd + 1);
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  const int children_ended = ::signalfd(-1, &chld, SFD_CLOEXEC);  // SIGCHLD is blocked, so it waits here

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    send(KeeperMessage::start_failed, errno);
    ::_exit(0);
  }
  const pid_t program = ::_Fork();
  if (program == 0) {
    ::close(report[0]);
    run_program(plan, report[1]);
  }
  const int fork_error = errno;
  ::close(report[1]);
  // The keeper holds none of the program's streams.
  const int null = ::open("/dev/null", O_RDWR);
  for (int target = 0; target < 3; ++target) ::dup2(null, target);
  if (null > 2) ::close(null);
  if (program < 0) {
    send(KeeperMessage::start_failed, fork_error);
    ::_exit(0);
  }
  int exec_error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &exec_error, sizeof exec_error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == sizeof exec_error) {
    ::waitpid(program, nullptr, 0);
    send(KeeperMessage::start_failed, exec_error);
    ::_exit(0);
  }
  send(KeeperMessage::started, program);
  bool orphaned = false;
  for (;;) {
    int status = 0;
    pid_t ended;
    while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
      if (ended == program) send(KeeperMessage::exited, status);
    }
    if (ended < 0 && errno == ECHILD) ::_exit(0);
    if (orphaned) kill_children();
    pollfd fds[2] = {{children_ended, POLLIN, 0}, {kLifelineFd, POLLIN, 0}};
    // Without a signalfd the keeper looks again now and then; an orphaned
    // keeper looks again soon for what its killed children left behind.
    const int wait = orphaned ? 10 : children_ended < 0 ? 100 : -1;
    if (::poll(fds, orphaned || lifeline < 0 ? 1 : 2, wait) <= 0) continue;
    if (fds[0].revents != 0) {
      signalfd_siginfo info;
      [[maybe_unused]] auto got = ::read(children_ended, &info, sizeof info);
    }
    if (!orphaned && fds[1].revents != 0) orphaned = true;
  }
}

// Through syscall(): glibc 2.36's <sys/pidfd.h> declares these without C linkage.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_kill(int fd) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0)); }

struct ProcEntry {
  pid_t parent;
  char state;
};

// Every process of the system with its parent and state, from /proc.
std::map<pid_t, ProcEntry> process_table() {
  std::map<pid_t, ProcEntry> table;
  DIR* proc = ::opendir("/proc");
  if (!proc) return table;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid …": the name may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 >= line.size()) continue;
    table[static_cast<pid_t>(pid)] = ProcEntry{static_cast<pid_t>(std::atol(line.c_str() + close + 4)), line[close + 2]};
  }
  ::closedir(proc);
  return table;
}

// The live processes below root (root excluded), each with the parent it had.
std::vector<std::pair<pid_t, pid_t>> live_descendants(pid_t root) {
  const auto table = process_table();
  std::multimap<pid_t, pid_t> children;
  for (const auto& [pid, entry] : table) children.emplace(entry.parent, pid);
  std::vector<std::pair<pid_t, pid_t>> out;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    auto [begin, end] = children.equal_range(parent);
    for (auto it = begin; it != end; ++it) {
      const char state = table.at(it->second).state;
      if (state != 'Z' && state != 'X') out.emplace_back(it->second, parent);
      todo.push_back(it->second);
    }
  }
  return out;
}

pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 4 >= line.size()) return -1;
  return static_cast<pid_t>(std::atol(line.c_str() + close + 4));
}

// SIGKILL to every process below the keeper until none is left alive. A
// process is signalled through a pidfd taken while it still has the parent
// it was found under, so a pid that ended and was reused is never hit.
void kill_below(pid_t keeper) {
  for (int round = 0; round < 1000; ++round) {
    const auto found = live_descendants(keeper);
    if (found.empty()) return;
    for (const auto& [pid, parent] : found) {
      const int fd = pidfd_open(pid);
      if (fd < 0) continue;
      const pid_t now = parent_of(pid);
      if (now == parent || now == keeper) pidfd_kill(fd);
      ::close(fd);
    }
  }
}

}  // namespace

std::string system_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r: answers a pointer that may or may not be buf.
  const char* s = strerror_r(errnum, buf, sizeof buf);
  return s ? std::string(s) : "error " + std::to_string(errnum);
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::string program_search_path() {
  const char* path = std::getenv("PATH");
  return path ? std::string(path) : std::string("/usr/local/bin:/usr/bin:/bin");
}

Result<std::string> find_program(const std::string& name, const std::optional<std::string>& search_path) {
  if (name.empty() || holds_nul(name)) return Err(system_error_text(ENOENT));
  if (name.find('/') != std::string::npos) return name;
  const std::string path = search_path ? *search_path : program_search_path();
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find(':', begin);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(begin, end - begin);
    begin = end + 1;
    // Empty, "." and other relative entries would name the child's working
    // folder (a workspace): never searched.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return Err(system_error_text(ENOENT));
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const ChildSpec& spec) {
  ignore_sigpipe();
  bool nul = holds_nul(spec.program) || holds_nul(spec.working_dir);
  for (const auto& a : spec.args) nul = nul || holds_nul(a);
  for (const auto& [k, v] : spec.env) nul = nul || holds_nul(k) || (v && holds_nul(*v));
  if (nul) return Err("a NUL character cannot be passed to a program");

  auto found = find_program(spec.program, spec.search_path);
  if (!found) return Err(found.error());
  std::string program = *found;
  if (program[0] != '/' && !spec.working_dir.empty()) program = spec.working_dir + "/" + program;

  PipePair out_pipe, err_pipe, status_pipe, in_pipe, null_in, null_out;
  int fds[2];
  const auto piped = [](ChildOutput mode) { return mode == ChildOutput::capture || mode == ChildOutput::lines; };
  for (auto [wanted, pipe] : {std::pair{piped(spec.out), &out_pipe}, std::pair{piped(spec.err), &err_pipe},
                              std::pair{spec.input == ChildInput::pipe, &in_pipe}, std::pair{true, &status_pipe}}) {
    if (!wanted) continue;
    if (::pipe2(fds, O_CLOEXEC) != 0) return Err(system_error_text(errno));
    pipe->read = fds[0];
    pipe->write = fds[1];
  }
  null_in.read = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  null_out.write = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_in.read < 0 || null_out.write < 0) return Err(system_error_text(errno));
  auto stream = [&](ChildOutput mode, int pipe_write) {
    return piped(mode) ? pipe_write : mode == ChildOutput::discard ? null_out.write : -1;
  };
  const int stdin_fd = spec.input == ChildInput::empty  ? null_in.read
                       : spec.input == ChildInput::pipe ? in_pipe.read
                                                        : -1;
  int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) return Err(system_error_text(errno));

  std::vector<std::string> arg_text;
  arg_text.reserve(spec.args.size() + 1);
  arg_text.push_back(spec.program);
  arg_text.insert(arg_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(spec);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const KeeperPlan plan{program.c_str(),
                        argv.data(),
                        envp.data(),
                        spec.working_dir.empty() ? nullptr : spec.working_dir.c_str(),
                        {stdin_fd, stream(spec.out, out_pipe.write),
                         stream(spec.err, err_pipe.write)},
                        status_pipe.write,
                        lifeline_read_end()};
  const pid_t keeper = ::_Fork();
  if (keeper == 0) keep(plan);
  if (keeper < 0) {
    ::close(wake);
    return Err(system_error_text(errno));
  }

  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->keeper_ = keeper;
  child->wake_fd_ = wake;
  child->keeper_fd_ = pidfd_open(keeper);  // close-on-exec by definition
  child->limit_ = spec.output_limit;
  close_fd(out_pipe.write);
  close_fd(err_pipe.write);
  close_fd(status_pipe.write);
  close_fd(in_pipe.read);
  child->status_fd_ = std::exchange(status_pipe.read, -1);
  int& out_owner = spec.out == ChildOutput::lines ? child->line_fds_[0] : child->out_fd_;
  int& err_owner = spec.err == ChildOutput::lines ? child->line_fds_[1] : child->err_fd_;
  out_owner = std::exchange(out_pipe.read, -1);
  err_owner = std::exchange(err_pipe.read, -1);
  if (in_pipe.write >= 0) child->input_ = std::make_shared<InputWriter>(std::exchange(in_pipe.write, -1));

  KeeperMessage first{};
  ssize_t n;
  do {
    n = ::read(child->status_fd_, &first, sizeof first);
  } while (n < 0 && errno == EINTR);
  if (n != sizeof first || first.kind != KeeperMessage::started) {
    // The destructor reaps the keeper, which has ended or is ending.
    return Err(n == sizeof first ? system_error_text(first.value) : "the program could not be started");
  }
  child->pid_ = first.value;
  ::fcntl(child->status_fd_, F_SETFL, O_NONBLOCK);
  if (child->out_fd_ < 0 && child->err_fd_ < 0) {
    child->reader_done_ = true;
  } else {
    child->reader_ = std::thread([c = child.get()] { c->read_loop(); });
  }
  return child;
}

Status ChildProcess::start_line_readers(const LineSink& sink) {
  for (ChildStream stream : {ChildStream::err, ChildStream::out}) {
    int& fd = line_fds_[stream == ChildStream::out ? 0 : 1];
    if (fd < 0) continue;
    auto count = line_count_;
    {
      std::lock_guard lock(count->mutex);
      ++count->running;
    }
    try {
      line_readers_.emplace_back([count, fd, stream, sink, stop = wake_fd_] {
        stream_lines(fd, stream, sink, stop);
        std::lock_guard lock(count->mutex);
        --count->running;
        count->changed.notify_all();
      });
    } catch (const std::system_error& e) {
      std::lock_guard lock(count->mutex);
      --count->running;
      return Err(std::string("could not start a reader thread: ") + e.what());
    }
    line_reader_ids_.push_back(line_readers_.back().get_id());
    fd = -1;
  }
  return ok_status();
}

void ChildProcess::join_line_readers(std::chrono::milliseconds limit) {
  const auto self = std::this_thread::get_id();
  const bool on_reader = std::find(line_reader_ids_.begin(), line_reader_ids_.end(), self) != line_reader_ids_.end();
  {
    // The calling reader still counts as running: wait only for the others.
    std::unique_lock lock(line_count_->mutex);
    const int left = on_reader ? 1 : 0;
    if (!line_count_->changed.wait_for(lock, limit, [&] { return line_count_->running <= left; })) stop_reader();
  }
  for (auto& t : line_readers_) {
    if (!t.joinable()) continue;
    if (t.get_id() == self) {
      t.detach();  // it returns from its sink and ends, touching nothing of this object
    } else {
      t.join();
    }
  }
}

void ChildProcess::read_loop() {
  std::string chunk(64 * 1024, '\0');
  bool stopped = false;
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[3];
    int* owners[2];
    nfds_t n = 0;
    for (int* fd : {&out_fd_, &err_fd_}) {
      if (*fd >= 0) {
        fds[n] = pollfd{*fd, POLLIN, 0};
        owners[n] = fd;
        ++n;
      }
    }
    fds[n] = pollfd{wake_fd_, POLLIN, 0};
    int rc = ::poll(fds, n + 1, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[n].revents != 0) {
      stopped = true;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t got = ::read(*owners[i], chunk.data(), chunk.size());
      if (got > 0) {
        bool is_out = owners[i] == &out_fd_;
        std::string& buf = is_out ? out_ : err_;
        std::size_t room = buf.size() < limit_ ? limit_ - buf.size() : 0;
        std::size_t take = std::min<std::size_t>(room, static_cast<std::size_t>(got));
        buf.append(chunk.data(), take);
        if (take < static_cast<std::size_t>(got)) (is_out ? out_cut_ : err_cut_) = true;
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(*owners[i]);
      }
    }
  }
  close_fd(out_fd_);
  close_fd(err_fd_);
  std::lock_guard lock(reader_mutex_);
  reader_done_ = true;
  reader_stopped_early_ = stopped;
  reader_cv_.notify_all();
}

void ChildProcess::stop_reader() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

bool ChildProcess::wait_reader(std::chrono::milliseconds limit) {
  std::unique_lock lock(reader_mutex_);
  return reader_cv_.wait_for(lock, limit, [&] { return reader_done_; });
}

bool ChildProcess::read_status_locked() {
  if (exit_) return true;
  KeeperMessage m{};
  for (;;) {
    const ssize_t n = ::read(status_fd_, &m, sizeof m);
    if (n == sizeof m) {
      if (m.kind == KeeperMessage::exited) exit_ = exit_from_status(m.value);
      if (exit_) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) exit_ = ChildExit{};  // the keeper went away without a word: ended, no status
    return exit_.has_value();
  }
}

Result<bool> ChildProcess::has_ended() {
  std::lock_guard lock(mutex_);
  return read_status_locked();
}

Result<bool> ChildProcess::wait_for_end(std::chrono::milliseconds limit) {
  auto ended = has_ended();
  if (!ended || *ended) return ended;
  pollfd p{status_fd_, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, static_cast<int>(limit.count()));
  } while (rc < 0 && errno == EINTR);
  return has_ended();
}

void ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  killed_ = true;
  // The keeper is not reaped, so no pid below it can be taken by another process's tree.
  kill_below(keeper_);
}

bool ChildProcess::keeper_ended() const {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(keeper_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid != 0;
}

void ChildProcess::end_tree_locked() {
  // The keeper ends by itself once nothing is left below it; a tree that is
  // already gone is not looked for in the process table.
  pollfd p{keeper_fd_, POLLIN, 0};
  ::poll(&p, keeper_fd_ < 0 ? 0 : 1, 10);
  while (!keeper_ended()) {
    kill_below(keeper_);
    ::poll(&p, keeper_fd_ < 0 ? 0 : 1, 100);
  }
}

Result<ChildExit> ChildProcess::reap_locked() {
  if (!reaped_) {
    end_tree_locked();
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(keeper_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
    if (r < 0 && errno != ECHILD) return Err(system_error_text(errno));
    read_status_locked();
  }
  return exit_.value_or(ChildExit{});
}

Result<ChildOutputs> ChildProcess::collect(std::chrono::milliseconds drain_limit) {
  if (collected_) return Err("the child process was already collected");
  collected_ = true;
  // 1. The end of the program.
  for (;;) {
    auto ended = wait_for_end(std::chrono::milliseconds(1000));
    if (!ended) return Err(ended.error());
    if (*ended) break;
  }
  // 2. The pipes, for a bounded time: a descendant may still hold them.
  bool closed = wait_reader(drain_limit);
  // 3. What is left of the tree ends, and the keeper with it.
  Result<ChildExit> exit = [&] {
    std::lock_guard lock(mutex_);
    return reap_locked();
  }();
  if (!closed) closed = wait_reader(std::chrono::milliseconds(200));
  if (!closed) stop_reader();
  if (reader_.joinable()) reader_.join();
  join_line_readers(drain_limit);
  if (input_) input_->close();
  if (!exit) return Err(exit.error());
  ChildOutputs o;
  o.exit = *exit;
  o.out = std::move(out_);
  o.err = std::move(err_);
  o.out_cut = out_cut_;
  o.err_cut = err_cut_;
  o.killed = killed_;
  o.drain_cut = reader_stopped_early_;
  return o;
}

ChildProcess::~ChildProcess() {
  {
    std::lock_guard lock(mutex_);
    if (!reaped_) kill_below(keeper_);
    (void)reap_locked();
  }
  if (reader_.joinable()) {
    if (!wait_reader(std::chrono::milliseconds(200))) stop_reader();
    reader_.join();
  }
  join_line_readers(std::chrono::milliseconds(200));
  if (input_) input_->close();
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(line_fds_[0]);
  close_fd(line_fds_[1]);
  close_fd(status_fd_);
  close_fd(wake_fd_);
  close_fd(keeper_fd_);
}

Result<RunOutcome> run_child(const ChildSpec& spec, const RunLimits& limits) {
  auto started = ChildProcess::start(spec);
  if (!started) return Err(started.error());
  std::unique_ptr<ChildProcess> child = std::move(started).value();
  RunOutcome outcome;
  if (limits.timeout || limits.cancel) {
    const auto begin = std::chrono::steady_clock::now();
    auto ended = child->has_ended();
    for (;;) {
      if (!ended) return Err(ended.error());  // the destructor kills and reaps
      if (*ended) break;
      if (limits.cancel && limits.cancel->load()) {
        outcome.cancelled = true;
        break;
      }
      if (limits.timeout && std::chrono::steady_clock::now() - begin >= *limits.timeout) {
        outcome.timed_out = true;
        break;
      }
      ended = child->wait_for_end(limits.poll_interval);
    }
    if (outcome.cancelled || outcome.timed_out) child->kill();
  }
  auto out = child->collect(limits.drain_limit);
  if (!out) return Err(out.error());
  outcome.output = std::move(out).value();
  return outcome;
}

}  // namespace lq
