// The check-in timeline read from the repository by "fossil sql", for a
// fossil built without JSON: one fixed query, and its rows turned into the
// JSON text that "fossil json timeline checkin -n 0" gives for them.
#ifndef TAGSPAN_TIMELINE_SQL_ROWS_HPP_
#define TAGSPAN_TIMELINE_SQL_ROWS_HPP_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tagspan::detail {

// fossil's arguments: "sql --readonly", the shell's output set plainly, and
// the query, which is fixed text. It prints a line "B", a line per check-in
// newest first (in the order, and with the user, comment, time and tags,
// that fossil's JSON timeline computes) and a line "E"; every text in hex.
std::span<const std::string> sql_timeline_arguments();

// Turns what "fossil sql" prints for that query into the JSON timeline,
// chunk after chunk, holding no more than a few bytes between chunks.
// Texts are written as fossil's JSON writer writes the same bytes: read
// as its loose UTF-8, cut at a NUL, tags split at commas. Lines before the
// "B" (fossil 2.12's warnings) come out as they are, before the JSON, as
// fossil writes them before its JSON answer; lines after the "E" too.
class SqlRows {
 public:
  // Turns the next `chunk` of fossil's output into JSON, appended to
  // `json`. Throws Failure if a line is none of the query's.
  void feed(std::string_view chunk, std::string& json);

  // Whether the "E" line has come: the JSON is whole.
  bool whole() const { return state_ == State::after; }

 private:
  enum class State { before, tail, line_start, in_row, after };
  // The parts of a check-in's line, in their order.
  enum class Field { uuid, timestamp, user, comment, tags };

  void take_row_byte(char c, std::string& json);
  void start_row(std::string& json);
  void start_field(std::string& json);
  void end_field(std::string& json);
  void take_hex(char c, std::string& json);
  void take_byte(unsigned char byte, std::string& json);
  void end_text(std::string& json);
  void fail(std::string_view what) const;

  State state_ = State::before;
  std::size_t line_ = 1;  // the line being read, for messages
  std::string marker_;    // the start of a line, held to be known
  bool rows_ = false;     // whether a check-in has been written
  Field field_ = Field::uuid;
  bool field_started_ = false;  // its mark or first digit was read
  bool absent_ = false;         // a user or comment that is NULL
  bool time_digits_ = false;    // the time has a digit
  bool time_zero_ = false;      // its first digit is 0: no other may follow
  int nibble_ = -1;             // the high half of a byte being read
  bool cut_ = false;            // a NUL came: the rest of the text is not
  // The tags: whether a tag is being written, and whether one was.
  bool in_tag_ = false;
  bool tags_open_ = false;
  // Loose UTF-8: a lead byte waiting for the bytes that continue it.
  unsigned char lead_ = 0;
  std::uint32_t code_ = 0;
  bool continued_ = false;
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_SQL_ROWS_HPP_
