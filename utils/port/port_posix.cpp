// The platform layer on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "port/calls.hpp"
#include "port/port.hpp"

extern char** environ;

namespace tagspan::port {

namespace {

// The signals that end a run from outside: an interrupt or a quit from the
// terminal, kill's default, a terminal that went away, a reader that did.
constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT,
                                       SIGPIPE};

// fossil gets a session, and so a process group, of its own (doc/design.md).
#ifdef POSIX_SPAWN_SETSID
constexpr short kOwnGroup = POSIX_SPAWN_SETSID;
#else
constexpr short kOwnGroup = POSIX_SPAWN_SETPGROUP;  // pgroup 0: its own id
#endif

// fossil's process group while it may still be signalled, else 0; read by
// the signal handler.
std::atomic<pid_t> fossil_group{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

sigset_t signal_set(std::span<const int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : signals) sigaddset(&set, signal);
  return set;
}

// fossil's group gets the signal, then tagspan dies of it, or exits as a
// shell shows that death where the kernel drops it (a PID namespace's first
// process). Async-signal-safe; the other ending signals are blocked meanwhile.
void end_with_fossil(int signal) {
  pid_t group = fossil_group.load(std::memory_order_relaxed);
  if (group > 0) (void)kill(-group, signal);
  (void)std::signal(signal, SIG_DFL);
  (void)raise(signal);
  sigset_t mask = signal_set(std::array{signal});
  (void)sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  _exit(128 + signal);
}

// The ending signals given the handler, once; one the caller ignored stays
// ignored, for fossil too. An ignored SIGCHLD would have the kernel reap
// fossil before it is waited for: that one is set back to its default.
const sigset_t& end_fossil_with_tagspan() {
  static const sigset_t handled = [] {
    (void)std::signal(SIGCHLD, SIG_DFL);
    sigset_t set = signal_set({});
    struct sigaction action {};
    action.sa_handler = end_with_fossil;
    action.sa_mask = signal_set(kEndingSignals);
    for (int signal : kEndingSignals) {
      struct sigaction before {};
      if (sigaction(signal, nullptr, &before) == 0 &&
          before.sa_handler != SIG_IGN &&
          sigaction(signal, &action, nullptr) == 0) {
        sigaddset(&set, signal);
      }
    }
    return set;
  }();
  return handled;
}

void close_fd(std::intptr_t* fd) {
  if (*fd != -1) (void)close(static_cast<int>(*fd));
  *fd = -1;
}

void close_all(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd != -1) (void)close(fd);
}

// A pipe whose ends are closed in fossil (pipe2 is not on every system);
// {-1, -1} if there is none.
bool open_pipe(int ends[2]) {
  if (pipe(ends) != 0) {
    ends[0] = ends[1] = -1;
    return false;
  }
  // Cannot fail on a descriptor just made.
  for (int i = 0; i < 2; ++i) (void)fcntl(ends[i], F_SETFD, FD_CLOEXEC);
  return true;
}

// Starts the shell's command `argv` with its standard output on `out`, its
// standard error on `err` unless that is -1, the signal mask `mask` and
// `defaults` at their default. Returns 0 or an errno value.
int spawn_shell(pid_t* pid, int out, int err, const sigset_t& mask,
                const sigset_t& defaults, char** argv, char** env) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int failure = posix_spawn_file_actions_init(&actions);
  if (failure != 0) return failure;
  failure = posix_spawnattr_init(&attributes);
  if (failure != 0) {
    (void)posix_spawn_file_actions_destroy(&actions);
    return failure;
  }
  failure = posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (failure == 0 && err != -1)
    failure = posix_spawn_file_actions_adddup2(&actions, err, 2);
  (void)posix_spawnattr_setsigmask(&attributes, &mask);
  (void)posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (failure == 0) {
    failure = posix_spawnattr_setflags(&attributes, kOwnGroup |
                                                        POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETSIGDEF);
  }
  if (failure == 0)
    failure = posix_spawn(pid, "/bin/sh", &actions, &attributes, argv, env);
  (void)posix_spawnattr_destroy(&attributes);
  (void)posix_spawn_file_actions_destroy(&actions);
  return failure;
}

}  // namespace

bool hold_standard_descriptors() {
  bool output_open = true;
  for (int fd : {kStdin, kStdout, kStderr}) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (fd == kStdout) output_open = false;
    // open gives the lowest free descriptor: `fd`, those before it held.
    (void)open("/dev/null", O_RDWR);
  }
  return output_open;
}

bool is_terminal(int fd) {
  return isatty(fd) == 1;
}

bool local_time(std::int64_t seconds, LocalTime* local) {
  auto when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (when != seconds || localtime_r(&when, &fields) == nullptr) return false;
  *local = {fields.tm_yday, fields.tm_wday, fields.tm_hour, fields.tm_min};
  return true;
}

Written write_all(int fd, std::string_view bytes, int* error) {
  // A broken pipe is told by EPIPE alone: SIGPIPE is held off during the
  // write, and one it raised is taken back.
  sigset_t pipe_signal = signal_set(std::array{SIGPIPE});
  sigset_t before;
  (void)sigprocmask(SIG_BLOCK, &pipe_signal, &before);
  auto pipe_pending = [] {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  };
  bool already_pending = pipe_pending();
  Written result = Written::all;
  while (!bytes.empty()) {
    std::ptrdiff_t n = calls::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // Nothing written for a non-empty write would repeat for ever.
    int failure = n == 0 ? EIO : errno;
    if (failure == EINTR) continue;
    if (failure == EAGAIN || failure == EWOULDBLOCK) {
      // The descriptor may come to us non-blocking; wait for the reader.
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      failure = errno;
    }
    result = failure == EPIPE ? Written::reader_gone : Written::failed;
    // Taken back only when it is pending, so sigwait cannot block.
    if (failure == EPIPE && !already_pending &&
        sigismember(&before, SIGPIPE) == 0 && pipe_pending()) {
      int taken = 0;
      (void)sigwait(&pipe_signal, &taken);
    }
    *error = failure;
    break;
  }
  (void)sigprocmask(SIG_SETMASK, &before, nullptr);
  return result;
}

void end_as_reader_gone() {
  // Ignored by the caller, SIGPIPE stays ignored: the status alone tells.
  struct sigaction before {};
  if (sigaction(SIGPIPE, nullptr, &before) != 0 ||
      before.sa_handler != SIG_IGN) {
    (void)std::signal(SIGPIPE, SIG_DFL);
    sigset_t mask = signal_set(std::array{SIGPIPE});
    (void)sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  }
  calls::end_by_sigpipe();
}

std::string find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs =
      path != nullptr ? path
                      : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:"
                        "/sbin:/bin";
  for (;;) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string file = std::string(dir.empty() ? "." : dir) + "/";
    file += name;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return file;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

bool start_fossil(std::span<const std::string> arguments,
                  EnvironmentFilter dropped, Child* child, int* error) {
  // The shell finds fossil on PATH and says how it could not start it, as
  // popen's would; it execs fossil, so fossil's status is the one seen.
  // The arguments are its positional parameters, never its text.
  std::vector<char*> argv = {
      const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
      const_cast<char*>("exec fossil \"$@\""), const_cast<char*>("sh")};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    if (dropped == nullptr || !dropped(variable.substr(0, variable.find('='))))
      env.push_back(*entry);
  }
  env.push_back(nullptr);

  int out[2];
  int err[2];
  // Where no descriptor is left for a second pipe, fossil writes to our
  // standard error itself, as it would have without tagspan.
  if (!open_pipe(out) ||
      (!open_pipe(err) && errno != EMFILE && errno != ENFILE)) {
    *error = errno;
    close_all({out[0], out[1]});
    return false;
  }
#ifdef F_SETPIPE_SZ
  // The default of 64 KiB makes both sides wait on each other a thousand
  // times for a large timeline. Where the system refuses, it serves.
  (void)fcntl(out[0], F_SETPIPE_SZ, kPipeSize);
#endif
  // No ending signal may land between the start and knowing fossil's
  // group; the child starts with the caller's mask and dispositions.
  sigset_t ending = signal_set(kEndingSignals);
  sigset_t before;
  (void)sigprocmask(SIG_BLOCK, &ending, &before);
  pid_t pid = -1;
  int failure = spawn_shell(&pid, out[1], err[1], before,
                            end_fossil_with_tagspan(), argv.data(), env.data());
  if (failure == 0) fossil_group.store(pid);
  (void)sigprocmask(SIG_SETMASK, &before, nullptr);
  close_all({out[1], err[1]});
  if (failure != 0) {
    close_all({out[0], err[0]});
    *error = failure;
    return false;
  }
  *child = {pid, out[0], err[0]};
  return true;
}

Chunk read_child(Child& child, char* buffer, std::size_t size) {
  for (;;) {
    if (child.out == -1 && child.err == -1) return {Stream::out, 0, true, 0};
    pollfd ready[2] = {{static_cast<int>(child.err), POLLIN, 0},
                       {static_cast<int>(child.out), POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return {Stream::out, 0, false, errno};
    }
    // Standard error first: fossil's messages come out as soon as said.
    for (int i = 0; i < 2; ++i) {
      if (ready[i].fd == -1 || ready[i].revents == 0) continue;
      Stream from = i == 0 ? Stream::err : Stream::out;
      std::intptr_t& fd = i == 0 ? child.err : child.out;
      std::ptrdiff_t n = calls::read(from, static_cast<int>(fd), buffer, size);
      if (n > 0) return {from, static_cast<std::size_t>(n), false, 0};
      if (n == 0) {
        close_fd(&fd);
        break;
      }
      if (errno == EINTR) break;
      return {from, 0, false, errno};
    }
  }
}

void let_pipe_fill() {
  timespec pause{0, 500000};
  (void)nanosleep(&pause, nullptr);
}

ExitStatus wait_for(Child& child) {
  close_fd(&child.out);
  close_fd(&child.err);
  if (child.process == -1) return {};
  auto pid = static_cast<pid_t>(child.process);
  child.process = -1;
  // Wait without reaping first: until fossil's group is forgotten, its id
  // must not be free for another process to take.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  fossil_group.store(0);
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited == -1 && errno == EINTR);
  if (waited != pid) return {};
  if (WIFEXITED(status)) return {ExitStatus::Kind::exited, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return {ExitStatus::Kind::killed, WTERMSIG(status)};
  return {};
}

std::string signal_name(int signal) {
  const char* name = strsignal(signal);
  return name != nullptr ? name : "";
}

// Only Windows ends a child by an exception.
std::string exception_name(int) {
  return "";
}

std::string time_zone_note() {
  return "";
}

std::string start_failure(int error) {
  return std::string("cannot start the shell to run fossil: ") +
         std::strerror(error);
}

std::string_view home_variables() {
  return "HOME or FOSSIL_HOME";
}

std::string memory_limits() {
  std::string limits;
  for (auto [resource, option] :
       {std::pair{RLIMIT_AS, "-v"}, std::pair{RLIMIT_DATA, "-d"}}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      continue;
    }
    if (!limits.empty()) limits += ", ";
    // The shell counts both in KiB.
    limits += std::string("ulimit ") + option + " " +
              std::to_string(limit.rlim_cur / 1024);
  }
  return limits;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return {argv, argv + argc};
}

}  // namespace tagspan::port
