// What differs between systems: the child fossil, the standard
// descriptors, local time, writing. port_posix.cpp implements it for POSIX,
// the windows_*.cpp files for Windows; nothing else in utils/ does.
#ifndef TAGSPAN_PORT_PORT_HPP_
#define TAGSPAN_PORT_PORT_HPP_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tagspan::port {

// The standard descriptors, numbered alike everywhere.
inline constexpr int kStdin = 0;
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

// Opens the null device on each closed standard descriptor, so that nothing
// opened later takes its slot; false if standard output was closed. Call first.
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

// The local time in TZ's zone of `seconds` since 1970-01-01 UTC (before it
// too); false if the system cannot tell it.
bool local_time(std::int64_t seconds, LocalTime* local);

// A note for standard error on how local time is found, or empty; on Windows
// when TZ holds no POSIX rule, the only kind it reads.
std::string time_zone_note();

// The arguments in UTF-8 (on Windows from UTF-16, not argv's code page).
std::vector<std::string> utf8_arguments(int argc, char** argv);

// How writing a buffer ended.
enum class Written {
  all,
  reader_gone,  // the reader of a pipe or socket is gone
  failed,       // another error
};

// Writes all of `bytes` to `fd`, waiting whenever a non-blocking `fd` is
// full; `*error` gets the errno value unless all. A reader gone is returned,
// never signalled.
Written write_all(int fd, std::string_view bytes, int* error);

// Ends the process quietly as an uncaught SIGPIPE does; with status 141
// where it is ignored or cannot end it. Returns only where tests fake it.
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

// The size a pipe from the child is widened to where the system can, so
// that fossil writes on while the tree is built.
inline constexpr int kPipeSize = 1 << 20;

// Whether an environment variable `name` is kept from fossil.
using EnvironmentFilter = bool (*)(std::string_view name);

// Starts the fossil on PATH the system's shell would run (on POSIX one
// missing or not startable ends as the shell says, 127 or 126) with
// `arguments` as they are, never shell text, this process's standard input
// and its environment less the variables `dropped` names (none if null). Its
// standard output is a pipe to this process, and so is its standard error
// unless no descriptor is left for it (then `child->err` is -1 and fossil
// writes to ours). fossil has a session of its own and ends with this process
// (doc/design.md); SIGCHLD is set to its default. One child at a time. False
// with an errno value in `*error` (ENOMEM for a lack of memory) if it cannot
// be started.
bool start_fossil(std::span<const std::string> arguments,
                  EnvironmentFilter dropped, Child* child, int* error);

// The message for a fossil that start_fossil could not start with the
// errno value `error`, in the system's own terms.
std::string start_failure(int error);

// The variables fossil finds its settings by, for hints.
std::string_view home_variables();

// The limits on memory in force as the shell sets them ("ulimit -v 20000"),
// or empty.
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

// Reads up to `size` bytes into `buffer` from whichever stream of `child`
// has some first, neither left to fill and block fossil; an ended stream is
// closed. REQUIRES: `size` > 0; no `ended` yet.
Chunk read_child(Child& child, char* buffer, std::size_t size);

// Waits half a millisecond for the child's writes to gather: each that
// wakes a waiting reader slows fossil. Nothing on Windows (coarse sleeps).
void let_pipe_fill();

// How a child ended.
struct ExitStatus {
  enum class Kind { exited, killed, crashed, unknown } kind = Kind::unknown;
  int code = 0;  // the status, the signal, or the exception (0xC0000005)
};

// Closes the child's streams and waits for it to end; it is no longer
// signalled with this process. Safe on a Child never started or waited for.
ExitStatus wait_for(Child& child);

// The system's name for signal `signal` ("Killed"), or empty.
std::string signal_name(int signal);

// The system's name for exception `code` ("access violation"), or empty.
std::string exception_name(int code);

}  // namespace tagspan::port

#endif  // TAGSPAN_PORT_PORT_HPP_
