// Running fossil and reading its answer as it streams in.
#ifndef TAGSPAN_TIMELINE_FOSSIL_PIPE_HPP_
#define TAGSPAN_TIMELINE_FOSSIL_PIPE_HPP_

#include <cstddef>
#include <cstdio>

#include "timeline.hpp"
#include "timeline/reader.hpp"

namespace tagspan::detail {

// How much of fossil's answer one read takes, and the size the pipe from
// fossil is widened to. The benchmark's parse-only floor reads the same way.
// Smaller reads were no faster (doc/performance.md) and cost more calls.
inline constexpr std::size_t kReadChunk = std::size_t{1} << 20;
inline constexpr int kPipeSize = 1 << 20;

// "fossil json timeline checkin -n 0", run by the shell, and the pipe from
// it; closed on every way out. Neither copyable nor movable.
class FossilPipe {
 public:
  // Starts fossil; throws Failure if the shell cannot be started.
  FossilPipe();
  ~FossilPipe();
  FossilPipe(const FossilPipe&) = delete;
  FossilPipe& operator=(const FossilPipe&) = delete;

  // Feeds everything fossil prints to `reader` until fossil closes its
  // output; throws Failure if the pipe cannot be read or `reader` refuses.
  // REQUIRES: close() has not been called.
  void feed_answer(AlistReader& reader);

  // Waits for fossil to end and returns its wait status, as pclose does.
  int close();

 private:
  std::FILE* pipe_;
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_FOSSIL_PIPE_HPP_
