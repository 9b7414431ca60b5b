// What differs between systems, behind one small interface: the child
// fossil, the standard descriptors, local time, writing. port_posix.cpp
// implements it for POSIX systems, the windows_*.cpp files for Windows;
// CMake compiles those for the system it builds on. Nothing else in utils/
// calls the system directly for these.
#ifndef TAGSPAN_PORT_PORT_HPP_
#define TAGSPAN_PORT_PORT_HPP_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tagspan::port {

// The standard descriptors, as the C library numbers them everywhere.
inline constexpr int kStdin = 0;
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

// Fills each of the three standard descriptors that is closed with the
// null device, so that nothing opened later lands in its slot. Returns
// false if standard output was one of them. Call once, first thing.
bool hold_standard_descriptors();

// Whether `fd` is a terminal.
bool is_terminal(int fd);

// The local-time fields a time label needs.
struct LocalTime {
  int year_day;  // 0 to 365
  int week_day;  // 0 (Sunday) to 6
  int hour;      // 0 to 23
  int minute;    // 0 to 59
};

// The local time of `seconds` since 1970-01-01 UTC, also before 1970, in
// the zone of TZ; false if the system cannot tell it.
bool local_time(std::int64_t seconds, LocalTime* local);

// A note on how local time is found, for standard error; empty when there
// is nothing to say. On Windows, where TZ can only be a POSIX rule, it says
// when TZ holds something else and the system's zone is used instead.
std::string time_zone_note();

// The program's arguments in UTF-8: argv as it is on POSIX; on Windows the
// UTF-16 arguments, which argv holds only in the ANSI code page.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// How writing a buffer ended.
enum class Written {
  all,          // every byte
  reader_gone,  // the other end of a pipe or socket was closed
  failed,       // any other error, in `*error` (an errno value)
};

// Writes all of `bytes` to `fd`, retrying on interruption and waiting
// whenever a non-blocking `fd` is full. Never ends the process: a reader
// gone is told, not signalled.
Written write_all(int fd, std::string_view bytes, int* error);

// Ends the process as a write to a pipe with no reader does where nothing
// catches it (SIGPIPE on POSIX), quietly; with status 141 where SIGPIPE
// was ignored by the caller or cannot end it. Returns only where tests fake
// the end (port/calls.hpp).
void end_as_reader_gone();

// The path of the first regular file `name` in PATH (the system's default
// search path without one), as the shell would find it; empty if none.
std::string find_on_path(std::string_view name);

// A running child: opaque, valid from start_fossil to wait_for.
struct Child {
  std::intptr_t process = -1;  // the system's id or handle of the child
  std::intptr_t out = -1;      // its standard output, to read
  std::intptr_t err = -1;      // its standard error, to read
};

// The size a pipe from a child is widened to, where the system can: a
// larger pipe lets fossil write on while the tree is being built.
inline constexpr int kPipeSize = 1 << 20;

// Whether an environment variable `name` is kept from fossil.
using EnvironmentFilter = bool (*)(std::string_view name);

// Starts fossil, the one on PATH the system's shell would run (on POSIX, a
// fossil missing or not startable ends as the shell says: 127 or 126), with
// `arguments` passed as they are, never read as shell text; with this process's
// standard input and environment less the variables `dropped` names (none if
// null); its standard output is a pipe to this process, and so is its standard
// error unless no descriptor is left for that pipe (then `child->err` is -1 and
// fossil writes to this process's standard error itself). fossil runs in a
// session of its own, so that it uses a terminal without being stopped for it,
// and ends with this process: the signals that end a run (interrupt, terminate,
// hang-up, quit, broken pipe), unless the caller ignored them, go to its
// process group and then end this process by the same signal (or with 128 + it,
// where the system drops it). SIGCHLD is set to its default. One child at a
// time. Returns false with an errno value in `*error` if it cannot be started
// (ENOMEM for a lack of memory).
bool start_fossil(std::span<const std::string> arguments,
                  EnvironmentFilter dropped, Child* child, int* error);

// The message for a fossil that start_fossil could not start with the
// errno value `error`, in the system's own terms.
std::string start_failure(int error);

// The environment variables fossil finds its settings by, for hints.
std::string_view home_variables();

// The limits on memory in force, as the shell would set them ("ulimit -v
// 20000"); empty if there are none.
std::string memory_limits();

// Which of a child's streams some bytes came from.
enum class Stream { out, err };

// What one read_child gave.
struct Chunk {
  Stream from = Stream::out;
  std::size_t size = 0;  // bytes read into the buffer; 0 with `ended`
  bool ended = false;    // both streams are at their end
  int error = 0;         // an errno value if the read failed, else 0
};

// Waits until either stream of `child` has bytes or ends, and reads up to
// `size` bytes of it into `buffer`; a stream that ended is closed and not
// read again. Neither stream can fill and block the child while the other
// is waited on. REQUIRES: `size` > 0; the last read did not say `ended`.
Chunk read_child(Child& child, char* buffer, std::size_t size);

// Waits half a millisecond, for the child's writes to gather in the pipe:
// each one that finds the reader waiting wakes it, which slows the writer
// (doc/performance.md). Nothing on Windows, whose sleeps are far coarser.
void let_pipe_fill();

// How a child ended.
struct ExitStatus {
  enum class Kind { exited, killed, crashed, unknown } kind = Kind::unknown;
  // The exit status for `exited`, the signal for `killed`, the exception's
  // code for `crashed` (Windows: 0xC0000005 for an access violation).
  int code = 0;
};

// Closes what is left of the child's streams, waits for it to end and
// says how it did; after this the child is no longer signalled with this
// process. Safe to call on a Child that was never started.
ExitStatus wait_for(Child& child);

// The system's name for signal `signal` ("Killed"), or empty.
std::string signal_name(int signal);

// The system's name for exception `code` ("access violation"), or empty.
std::string exception_name(int code);

}  // namespace tagspan::port

#endif  // TAGSPAN_PORT_PORT_HPP_
