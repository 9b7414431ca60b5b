// How Boost.JSON's parser is set up for fossil's answer; the benchmark's
// parse-only floor sets it up the same way.
#ifndef TAGSPAN_TIMELINE_PARSE_OPTIONS_HPP_
#define TAGSPAN_TIMELINE_PARSE_OPTIONS_HPP_

#include <boost/json/basic_parser.hpp>
#include <cstddef>

namespace tagspan::detail {

// basic_parser recurses once per level of nesting, on the thread's own
// stack: about 70 bytes a level in a release build, 1 KiB with the
// sanitizers. fossil's answer nests five levels; at this depth a release
// build runs within a stack limit (ulimit -s) of 64 KiB with room to spare
// (README.md, Decisions, has what each build needs, measured).
inline constexpr std::size_t kMaxDepth = 256;

inline boost::json::parse_options reader_parse_options() {
  boost::json::parse_options options;
  // fossil writes bytes 0x80-0xBF that follow no lead byte raw; keep them.
  options.allow_invalid_utf8 = true;
  options.max_depth = kMaxDepth;
  return options;
}

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_PARSE_OPTIONS_HPP_
