// The system calls of port_posix.cpp that tests make fail, as a link-time
// seam: the program links calls.cpp, the calls themselves; the unit tests
// link tests/fake_calls.cpp instead. Nothing else calls these.
#ifndef TAGSPAN_PORT_CALLS_HPP_
#define TAGSPAN_PORT_CALLS_HPP_

#include <cstddef>

#include "port/port.hpp"

namespace tagspan::port::calls {

// write(2).
std::ptrdiff_t write(int fd, const char* data, std::size_t size);

// read(2) of `fd`, the child's stream `from`.
std::ptrdiff_t read(Stream from, int fd, char* buffer, std::size_t size);

// raise(SIGPIPE), then, where that did not end the process (SIGPIPE is
// ignored, or the kernel drops it for a PID namespace's first process),
// _exit with the status a death by it shows: end_as_reader_gone's last step.
void end_by_sigpipe();

}  // namespace tagspan::port::calls

#endif  // TAGSPAN_PORT_CALLS_HPP_
