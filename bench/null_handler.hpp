// A basic_parser handler that accepts every event and keeps nothing: what
// parsing alone costs, with no tree behind it.
#ifndef TAGSPAN_BENCH_NULL_HANDLER_HPP_
#define TAGSPAN_BENCH_NULL_HANDLER_HPP_

#include <boost/json/basic_parser.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>

namespace tagspan::bench {

// Every callback returns true and stores nothing; no size limits.
struct NullHandler {
  using error_code = boost::system::error_code;
  using string_view = boost::json::string_view;

  // The parser checks its running counts against these constants. Converting -1 to the unsigned
  // size_t gives its largest value, so no real document reaches a limit.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  // The parser goes on only while callbacks return true. None here sets the error_code, so an
  // error after write_some comes from the parser's own checks of the text.
  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t, error_code&) { return true; }
  bool on_object_begin(error_code&) { return true; }
  bool on_object_end(std::size_t, error_code&) { return true; }
  // A string cut by the end of a chunk arrives in parts, its last piece through on_string; the
  // size counts everything so far. "abcd" may come as "ab" with 2, then "cd" with 4.
  bool on_string_part(string_view, std::size_t, error_code&) { return true; }
  bool on_string(string_view, std::size_t, error_code&) { return true; }
  bool on_key_part(string_view, std::size_t, error_code&) { return true; }
  bool on_key(string_view, std::size_t, error_code&) { return true; }
  bool on_number_part(string_view, error_code&) { return true; }
  // 9223372036854775808 is one too large for this callback and goes to on_uint64.
  bool on_int64(std::int64_t, string_view, error_code&) { return true; }
  bool on_uint64(std::uint64_t, string_view, error_code&) { return true; }
  bool on_double(double, string_view, error_code&) { return true; }
  bool on_bool(bool, error_code&) { return true; }
  bool on_null(error_code&) { return true; }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace tagspan::bench

#endif  // TAGSPAN_BENCH_NULL_HANDLER_HPP_
