// The system calls of utils/port/calls.hpp, with the hooks of
// fake_calls.hpp in front of them.
#include "fake_calls.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "port/calls.hpp"

namespace tagspan::port::calls {

std::ptrdiff_t write(int fd, const char* data, std::size_t size) {
  if (testing::write != nullptr) return testing::write(fd, data, size);
  return ::write(fd, data, size);
}

std::ptrdiff_t read(Stream from, int fd, char* buffer, std::size_t size) {
  int fault = testing::read_fault != nullptr ? testing::read_fault(from) : 0;
  if (fault == 0) return ::read(fd, buffer, size);
  errno = fault;
  return -1;
}

void end_by_sigpipe() {
  if (testing::reader_gone != nullptr) {
    testing::reader_gone();
    return;
  }
  (void)::raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

}  // namespace tagspan::port::calls
