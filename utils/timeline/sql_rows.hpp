// The check-in timeline read from the repository by "fossil sql", for a
// fossil built without JSON: one fixed query, and its rows built straight
// into the tree that "fossil json timeline checkin -n 0" gives for them.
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

// fossil's arguments: "sql --readonly", the shell's output set plainly, and
// the query, which is fixed text. It prints a line "B", a line per check-in
// newest first (in the order, and with the user, comment, time and tags,
// that fossil's JSON timeline computes) and a line "E"; every text in hex.
std::span<const std::string> sql_timeline_arguments();

// Reads what "fossil sql" prints for that query, chunk after chunk, into
// the tree of fossil's JSON timeline for the same rows: texts as fossil's
// JSON writer and the reader's repairs make them of the same bytes (its
// loose UTF-8, cut at a NUL, tags split at commas), through the builder
// and its guard. Lines before the "B" (fossil 2.12's warnings) go to the
// options' `fossil_said` as they come. A line is held until it ends.
class SqlRows {
 public:
  explicit SqlRows(ConvertOptions options);

  // Reads the next `chunk`. Throws Failure if a line is none of the query's,
  // or anything but white space follows its "E".
  void feed(std::string_view chunk);

  // Reads the last bytes of fossil's output, if no line feed ended them.
  void end();

  // Whether the "E" line has come: the tree is whole.
  bool whole() const { return state_ == State::after; }

  // The tree; the reader is spent after. REQUIRES: whole().
  Document finish() { return builder_.take(); }

 private:
  enum class State { before, rows, after };

  // One line without its line feed; `ended` is false for the last bytes of
  // fossil's output, which no line feed ended.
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
