// The check-in timeline read by "fossil sql", for a fossil without JSON:
// one fixed query, its rows built straight into the JSON way's tree.
#ifndef TAGSPAN_TIMELINE_SQL_ROWS_HPP_
#define TAGSPAN_TIMELINE_SQL_ROWS_HPP_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "timeline.hpp"
#include "timeline/builder.hpp"
#include "timeline/reader.hpp"

namespace tagspan::detail {

// fossil's arguments: "sql --readonly", plain output, and the fixed query,
// which prints "B", a line per check-in as fossil's JSON timeline has them
// (newest first), and "E"; every text in hex.
std::span<const std::string> sql_timeline_arguments();

// Reads that output, chunk after chunk, into the tree of fossil's JSON
// timeline, texts stored as the JSON way stores the same bytes. Lines
// before the "B" (fossil 2.12's warnings) go to `fossil_said` as they come.
class SqlRows {
 public:
  explicit SqlRows(ConvertOptions options);

  // Throws Failure if a line is none of the query's, or anything but white
  // space follows its "E".
  void feed(std::string_view chunk);

  // Reads the last bytes of fossil's output, if no line feed ended them.
  void end();

  // Whether the "E" line has come: the tree is whole.
  bool whole() const { return state_ == State::after; }

  // The tree; the reader is spent after. REQUIRES: whole().
  Document finish() { return builder_.take(); }

 private:
  enum class State { before, rows, after };

  // A line without its line feed; `ended` false for the last, unended one.
  void take_line(std::string_view line, bool ended);
  void take_row(std::string_view row, bool ended);
  void put_text(std::string_view bytes);
  void put_tags(std::string_view bytes);
  [[noreturn]] void fail(std::string_view what) const;

  ConvertOptions options_;
  Builder builder_;
  State state_ = State::before;
  std::size_t line_ = 1;   // the line being read, for messages
  std::string held_;       // the start of a line that has not ended
  std::string line_copy_;  // a line without its CRs
  std::string bytes_;      // a text decoded from hex
  std::string text_;       // a text as it is stored
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_SQL_ROWS_HPP_
