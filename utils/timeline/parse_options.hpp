// How Boost.JSON's parser is set up for fossil's answer; the benchmark's
// parse-only floor sets it up the same way.
#ifndef TAGSPAN_TIMELINE_PARSE_OPTIONS_HPP_
#define TAGSPAN_TIMELINE_PARSE_OPTIONS_HPP_

#include <boost/json/basic_parser.hpp>
#include <cstddef>

namespace tagspan::detail {

// The parser recurses once a level on tagspan's stack; fossil's answer
// nests five (doc/performance.md, "Stack", has what each build needs).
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
