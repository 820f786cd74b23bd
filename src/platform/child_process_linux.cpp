// Linux child processes: posix_spawn with the child in its own process group.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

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

// Owns the posix_spawn structures for one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

struct PipePair {
  int read = -1;
  int write = -1;
  ~PipePair() {
    close_fd(read);
    close_fd(write);
  }
};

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

  PipePair out_pipe, err_pipe;
  int fds[2];
  if (spec.out == ChildOutput::capture) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return Err(system_error_text(errno));
    out_pipe.read = fds[0];
    out_pipe.write = fds[1];
  }
  if (spec.err == ChildOutput::capture) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return Err(system_error_text(errno));
    err_pipe.read = fds[0];
    err_pipe.write = fds[1];
  }
  int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) return Err(system_error_text(errno));

  SpawnSetup setup;
  if (spec.input == ChildInput::empty) {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  auto wire = [&](ChildOutput mode, int target, int pipe_write) {
    if (mode == ChildOutput::capture) {
      posix_spawn_file_actions_adddup2(&setup.actions, pipe_write, target);  // dup2 clears O_CLOEXEC
    } else if (mode == ChildOutput::discard) {
      posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", O_WRONLY, 0);
    }
  };
  wire(spec.out, 1, out_pipe.write);
  wire(spec.err, 2, err_pipe.write);
  if (!spec.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir.c_str());
  // Nothing but the three standard streams reaches the child, also no
  // descriptor that some other part of the process left inheritable.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  // Its own process group; default dispositions and an empty mask, whatever
  // this process ignores or blocks.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN,
                  SIGTTOU, SIGXFSZ}) {
    sigaddset(&defaults, sig);
  }
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &mask);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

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

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) {
    ::close(wake);
    return Err(system_error_text(rc));
  }

  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  child->wake_fd_ = wake;
  child->pid_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by definition
  child->limit_ = spec.output_limit;
  child->end_group_at_collect_ = spec.end_group_at_collect;
  close_fd(out_pipe.write);
  close_fd(err_pipe.write);
  child->out_fd_ = std::exchange(out_pipe.read, -1);
  child->err_fd_ = std::exchange(err_pipe.read, -1);
  if (child->out_fd_ < 0 && child->err_fd_ < 0) {
    child->reader_done_ = true;
  } else {
    child->reader_ = std::thread([c = child.get()] { c->read_loop(); });
  }
  return child;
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

Result<bool> ChildProcess::has_ended() {
  std::lock_guard lock(mutex_);
  if (reaped_) return true;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == ECHILD) {  // reaped behind our back (SIGCHLD ignored): ended, no status
      reaped_ = true;
      exit_ = ChildExit{};
      return true;
    }
    return Err(system_error_text(errno));
  }
  return info.si_pid != 0;
}

Result<bool> ChildProcess::wait_for_end(std::chrono::milliseconds limit) {
  auto ended = has_ended();
  if (!ended || *ended) return ended;
  if (pid_fd_ < 0) {
    std::this_thread::sleep_for(limit);
  } else {
    pollfd p{pid_fd_, POLLIN, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (rc < 0 && errno == EINTR);
  }
  return has_ended();
}

void ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  killed_ = true;
  // The child is at most a zombie here, so its pid (= the group id) is not reused.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

Result<ChildExit> ChildProcess::reap_locked() {
  if (reaped_) return exit_.value_or(ChildExit{});
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  if (r < 0) {
    if (errno == ECHILD) return exit_.emplace();
    return Err(system_error_text(errno));
  }
  return exit_.emplace(exit_from_status(status));
}

Result<ChildOutputs> ChildProcess::collect(std::chrono::milliseconds drain_limit) {
  if (collected_) return Err("the child process was already collected");
  collected_ = true;
  // 1. The end of the child, leaving it a zombie (kill() stays safe meanwhile).
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno == EINTR) continue;
    if (errno == ECHILD) {
      std::lock_guard lock(mutex_);
      if (!reaped_) {
        reaped_ = true;
        exit_ = ChildExit{};
      }
      break;
    }
    int e = errno;
    kill();
    return Err(system_error_text(e));
  }
  // 2. The pipes, for a bounded time: a descendant may still hold them.
  bool closed = wait_reader(drain_limit);
  {
    std::lock_guard lock(mutex_);
    if (!reaped_ && (end_group_at_collect_ || !closed)) ::kill(-pid_, SIGKILL);
  }
  if (!closed) closed = wait_reader(std::chrono::milliseconds(200));
  if (!closed) stop_reader();
  if (reader_.joinable()) reader_.join();
  // 3. Reap.
  Result<ChildExit> exit = [&] {
    std::lock_guard lock(mutex_);
    return reap_locked();
  }();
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
  bool reaped;
  {
    std::lock_guard lock(mutex_);
    reaped = reaped_;
  }
  if (!reaped) kill();
  if (reader_.joinable()) {
    if (!wait_reader(std::chrono::milliseconds(200))) stop_reader();
    reader_.join();
  }
  {
    std::lock_guard lock(mutex_);
    (void)reap_locked();
  }
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(wake_fd_);
  close_fd(pid_fd_);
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
