// The system calls themselves, for the program.
#include "port/calls.hpp"

#include <unistd.h>

#include <csignal>

namespace tagspan::port::calls {

std::ptrdiff_t write(int fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}

std::ptrdiff_t read(Stream, int fd, char* buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}

void end_by_sigpipe() {
  (void)::raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

}  // namespace tagspan::port::calls
