// The unit tests' side of the seam in utils/port/calls.hpp: each call does
// what the system's does unless a test sets its hook.
#ifndef TAGSPAN_TESTS_FAKE_CALLS_HPP_
#define TAGSPAN_TESTS_FAKE_CALLS_HPP_

#include <cstddef>

#include "port/port.hpp"

namespace tagspan::port::testing {
// Called before each read of a child's stream; a non-zero errno value it
// returns fails that read with it.
inline int (*read_fault)(Stream from) = nullptr;
// Called by end_as_reader_gone instead of ending the process.
inline void (*reader_gone)() = nullptr;
// Called by write_all instead of the system's write, returning what write
// would (-1 with errno set for an error).
inline std::ptrdiff_t (*write)(int fd, const char* data,
                               std::size_t size) = nullptr;
}  // namespace tagspan::port::testing

#endif  // TAGSPAN_TESTS_FAKE_CALLS_HPP_
