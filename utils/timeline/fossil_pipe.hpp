// Running fossil and reading its answer as it streams in.
#ifndef TAGSPAN_TIMELINE_FOSSIL_PIPE_HPP_
#define TAGSPAN_TIMELINE_FOSSIL_PIPE_HPP_

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "port/port.hpp"
#include "timeline.hpp"
#include "timeline/reader.hpp"

namespace tagspan::detail {

// How much of fossil's answer one read takes. The benchmark's parse-only
// floor reads the same way. Smaller reads were no faster
// (doc/performance.md) and cost more calls.
inline constexpr std::size_t kReadChunk = std::size_t{1} << 20;
// A read of fossil's answer shorter than this found the pipe nearly empty:
// the next waits a moment for it to fill.
inline constexpr std::size_t kShortRead = std::size_t{64} * 1024;
// The size the pipe from fossil is widened to, where the system can.
inline constexpr int kPipeSize = port::kPipeSize;

// What the timeline is fetched with: "fossil json timeline checkin -n 0".
std::span<const std::string> timeline_arguments();

// Whether fossil must not inherit the environment variable `name`: those
// that make it answer as a CGI program would, or read its command from
// the request's path, where tagspan runs under a web server.
bool cgi_variable(std::string_view name);

// How far `text` is what a fossil built without JSON says to "fossil json
// ...": "NAME: unknown command: json" and "NAME: use "help" for more
// information", two lines that end in LF or CR LF, NAME being the name it
// was run by ("fossil", or the path a wrapper runs it by). `partial`: it
// may still become that. fossil writes the two lines at once, so a first
// line not yet ended may become it only as fossil named "fossil" writes it.
enum class NoJsonReply { none, partial, whole };
NoJsonReply no_json_reply(std::string_view text);

// fossil with given arguments, its answer on a pipe, and its standard
// error passed on to ours as it comes; fossil ends with tagspan (see
// port::start_fossil). Waited for on every way out. Neither copyable nor
// movable.
class FossilPipe {
 public:
  // Starts fossil with `arguments`. What it writes to standard error is
  // held back from the line on which the reply of a fossil without JSON may
  // begin, while it may still be that reply, if `hold_no_json_reply`; or,
  // whatever it is, while it takes no more than `held_bytes`. Throws
  // Failure if the shell cannot be started, std::bad_alloc for a lack of
  // memory.
  explicit FossilPipe(std::span<const std::string> arguments,
                      bool hold_no_json_reply = false,
                      std::size_t held_bytes = 0);
  // Waits for fossil if close() was not called, then passes on what is
  // still held unless drop_held_error() was called.
  ~FossilPipe();
  FossilPipe(const FossilPipe&) = delete;
  FossilPipe& operator=(const FossilPipe&) = delete;

  // Gives each piece of fossil's standard output to `sink` in order until
  // fossil closes both its streams; throws Failure if a pipe cannot be read,
  // and whatever `sink` throws. REQUIRES: close() has not been called.
  void feed(const std::function<void(std::string_view)>& sink);
  // feed() into `reader`.
  void feed_answer(AlistReader& reader);

  // Waits for fossil to end and says how it did.
  port::ExitStatus close();

  // What fossil wrote to standard error and is still held back.
  const std::string& held_error() const { return held_error_; }
  // Whether fossil's standard error comes to this process: where no
  // descriptor was left for its pipe, fossil writes to ours itself.
  bool hears_error() const { return hears_error_; }
  // Drops what is held, so that it never reaches standard error.
  void drop_held_error() { held_error_.clear(); }

 private:
  // Passes on, or holds back, one piece of fossil's standard error.
  void pass_on_error(std::string_view bytes);

  port::Child child_;
  bool waited_ = false;
  bool hold_no_json_reply_;
  std::size_t held_bytes_;
  bool holding_;
  bool hears_error_ = true;
  std::string held_error_;
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_FOSSIL_PIPE_HPP_
