// Running fossil and reading its answer as it streams in.
#include "timeline/fossil_pipe.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace tagspan::detail {

namespace {

// The signals that end a run from outside: an interrupt from the
// terminal, kill's default, a terminal that went away.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

constexpr std::size_t kMaxProcesses = 16;

// The parent of process `pid`, read from /proc; 0 if it cannot be read.
// Safe in a signal handler, as is all that it and its callers use.
pid_t parent_of(const char* pid) {
  char path[64] = "/proc/";
  std::size_t length = std::strlen(path);
  for (const char* c = pid; *c != '\0' && length < 50; ++c) {
    path[length++] = *c;
  }
  std::memcpy(path + length, "/stat", 6);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd == -1) return 0;
  char stat[512];
  ssize_t n = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (n <= 0) return 0;
  stat[n] = '\0';
  // "PID (NAME) STATE PPID ...": NAME may hold anything but ends at the
  // last parenthesis.
  const char* after = std::strrchr(stat, ')');
  if (after == nullptr || after[1] == '\0' || after[2] == '\0') return 0;
  const char* p = after + 3;
  while (*p != '\0' && *p != ' ') ++p;
  pid_t parent = 0;
  for (++p; *p >= '0' && *p <= '9'; ++p) parent = parent * 10 + (*p - '0');
  return parent;
}

// Up to kMaxProcesses children of `parent`, found by reading /proc (whose
// per-task lists of children not every kernel has); returns how many.
std::size_t children_of(pid_t parent, pid_t* children) {
  int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir == -1) return 0;
  std::size_t found = 0;
  alignas(8) char entries[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct Entry {
        std::uint64_t inode;
        std::int64_t next;
        unsigned short length;
        unsigned char type;
        char name[1];
      };
      const auto* entry = reinterpret_cast<const Entry*>(entries + at);
      at += entry->length;
      if (entry->name[0] < '1' || entry->name[0] > '9') continue;
      if (parent_of(entry->name) != parent || found == kMaxProcesses) continue;
      pid_t pid = 0;
      for (const char* c = entry->name; *c != '\0'; ++c)
        pid = pid * 10 + (*c - '0');
      children[found++] = pid;
    }
  }
  close(dir);
  return found;
}

// On a signal that ends the run, the shell and fossil end with tagspan:
// each is stopped first, so that the shell cannot start fossil after its
// children were looked for, then fossil gets the signal and the shell is
// killed. tagspan then dies of the signal itself, for its caller to see.
void end_with_fossil(int signal) {
  int saved_errno = errno;
  pid_t shells[kMaxProcesses];
  std::size_t count = children_of(getpid(), shells);
  for (std::size_t i = 0; i < count; ++i) (void)kill(shells[i], SIGSTOP);
  for (std::size_t i = 0; i < count; ++i) {
    pid_t children[kMaxProcesses];
    std::size_t started = children_of(shells[i], children);
    for (std::size_t j = 0; j < started; ++j) (void)kill(children[j], signal);
    (void)kill(shells[i], SIGKILL);
  }
  (void)std::signal(signal, SIG_DFL);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signal);
  (void)raise(signal);
  (void)sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  errno = saved_errno;
}

// Once for the run, before fossil starts; a signal that the caller has
// ignored stays ignored.
void end_fossil_with_tagspan() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction action {};
  action.sa_handler = end_with_fossil;
  sigemptyset(&action.sa_mask);
  for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kEndingSignals) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 &&
        before.sa_handler != SIG_IGN) {
      (void)sigaction(signal, &action, nullptr);
    }
  }
}

}  // namespace

FossilPipe::FossilPipe() {
  (void)std::fflush(nullptr);
  end_fossil_with_tagspan();
  pipe_ = popen("fossil json timeline checkin -n 0", "r");
  if (pipe_ == nullptr) {
    // What the system could not give is memory: the out-of-memory line.
    if (errno == ENOMEM) throw std::bad_alloc();
    throw Failure(std::string("cannot start the shell to run fossil: ") +
                  std::strerror(errno));
  }
  // A larger pipe lets fossil write on while the tree is being built; the
  // default of 64 KiB makes both sides wait on each other a thousand times
  // for a large timeline. Where the system refuses, the default serves.
  (void)fcntl(fileno(pipe_), F_SETPIPE_SZ, kPipeSize);
}

FossilPipe::~FossilPipe() {
  if (pipe_ != nullptr) pclose(pipe_);
}

void FossilPipe::feed_answer(AlistReader& reader) {
  auto buffer = std::unique_ptr<char[]>(new char[kReadChunk]);
  int fd = fileno(pipe_);
  for (;;) {
    ssize_t n = read(fd, buffer.get(), kReadChunk);
    if (n > 0) {
      reader.feed({buffer.get(), static_cast<std::size_t>(n)});
    } else if (n == 0) {
      return;
    } else if (int error = errno; error != EINTR) {
      throw Failure(std::string("cannot read fossil's answer: ") +
                    std::strerror(error));
    }
  }
}

int FossilPipe::close() {
  int status = pclose(pipe_);
  pipe_ = nullptr;
  return status;
}

}  // namespace tagspan::detail
