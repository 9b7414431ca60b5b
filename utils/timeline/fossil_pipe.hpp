// Running fossil and reading its answer as it streams in, its standard error
// passed on or held back.
#ifndef TAGSPAN_TIMELINE_FOSSIL_PIPE_HPP_
#define TAGSPAN_TIMELINE_FOSSIL_PIPE_HPP_

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "port/port.hpp"

namespace tagspan::detail {

// One read of fossil's answer takes up to kReadChunk (smaller reads were no
// faster, doc/performance.md).
inline constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// fossil run with some arguments, its answer on a pipe, its standard error
// passed on to ours as it comes; it ends with tagspan (port::start_fossil)
// and is waited for on every way out.
class FossilPipe {
 public:
  // Starts fossil with `arguments`. Its standard error is held back from
  // the line where the reply of a fossil without JSON may begin while it
  // may be that, if `hold_no_json_reply`; else while it is no more than
  // `held_bytes`. Throws Failure if fossil cannot be started, and
  // std::bad_alloc for a lack of memory.
  explicit FossilPipe(std::span<const std::string> arguments,
                      bool hold_no_json_reply = false,
                      std::size_t held_bytes = 0);
  // Waits for fossil if close() did not, then passes on what is held.
  ~FossilPipe();
  FossilPipe(const FossilPipe&) = delete;
  FossilPipe& operator=(const FossilPipe&) = delete;

  // Gives fossil's standard output to `sink` piece by piece until fossil
  // closes both streams; throws Failure if a pipe cannot be read, and what
  // `sink` throws. REQUIRES: close() has not been called.
  void feed(const std::function<void(std::string_view)>& sink);

  // Waits for fossil to end and says how it did.
  port::ExitStatus close() { return port::wait_for(child_); }

  // What fossil wrote to standard error and is still held back.
  const std::string& held_error() const { return held_error_; }
  // Whether that is all a fossil without JSON says to "fossil json ...":
  // "NAME: unknown command: json" and "NAME: use "help" for more
  // information", each ending in LF or CR LF, NAME the name it was run by.
  bool held_no_json_reply() const;
  // false where no descriptor was left for the pipe of fossil's standard
  // error: fossil writes to ours itself.
  bool hears_error() const { return hears_error_; }
  // Drops what is held, so that it never reaches standard error.
  void drop_held_error() { held_error_.clear(); }

 private:
  // Adds `bytes` to what is held and writes what is no longer to be held
  // (all of it once holding stops, for good).
  void pass_on_error(std::string_view bytes);

  port::Child child_;
  bool hold_no_json_reply_;
  std::size_t held_bytes_;  // 0 once holding stopped
  bool hears_error_ = true;
  std::string held_error_;
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_FOSSIL_PIPE_HPP_
