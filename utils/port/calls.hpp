// The system calls of port_posix.cpp that tests make fail, a link-time
// seam: the program links calls.cpp, the unit tests tests/fake_calls.cpp.
#ifndef TAGSPAN_PORT_CALLS_HPP_
#define TAGSPAN_PORT_CALLS_HPP_

#include <cstddef>

#include "port/port.hpp"

namespace tagspan::port::calls {

std::ptrdiff_t write(int fd, const char* data, std::size_t size);

// read(2) of `fd`, the child's stream `from`.
std::ptrdiff_t read(Stream from, int fd, char* buffer, std::size_t size);

// raise(SIGPIPE), then, where that did not end the process (ignored, or
// dropped for a PID namespace's first process), _exit(128 + SIGPIPE).
void end_by_sigpipe();

}  // namespace tagspan::port::calls

#endif  // TAGSPAN_PORT_CALLS_HPP_
