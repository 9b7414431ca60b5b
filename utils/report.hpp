// The report: one line per row, the user at column 0, the time label from
// column 10 and the comment from column 25.
#ifndef TAGSPAN_REPORT_HPP_
#define TAGSPAN_REPORT_HPP_

#include <string>
#include <string_view>
#include <vector>

#include "history_row.hpp"

namespace tagspan {

// How repository text is written: `exact`, its bytes (a pipe, a file), or
// `visible`, its visible form, which cannot act on a terminal.
enum class TextForm { exact, visible };

// `visible` when `fd` is a terminal, else `exact`.
TextForm text_form_for(int fd);

// `text` in `form`. The visible form shows control characters other than
// newline and tab in caret notation ("^[", DEL "^?"; a carriage return just
// before a newline is dropped), C1 and hidden format characters (those that
// reorder a line or are not seen: U+202E, U+200B, ...) as "<U+009B>", and
// bytes that are not UTF-8 as "<E9>"; the rest as it is.
std::string text_in_form(std::string_view text, TextForm form);

// A message as one line of standard error in `form`: a line feed and a NUL
// in it, wherever they came from, as "\n" and "\0".
std::string message_line(std::string_view message, TextForm form);

// Writes `bytes` to standard error. A failure there is not told, having
// nowhere to go, and a reader gone ends nothing: the report may still be read.
void write_standard_error(std::string_view bytes);

// Writes all of `text` in `form` to `fd`, waiting whenever a non-blocking
// `fd` is full. Throws Failure "cannot write <what>: <reason>"; if the
// reader has closed the pipe, ends the process by SIGPIPE, quietly.
void write_text(int fd, std::string_view text, TextForm form,
                std::string_view what);

// Writes each row's line in `form` and "\n" to `fd`, through one buffer;
// no rows write nothing.
void print_rows(const std::vector<HistoryRow>& rows, int fd, TextForm form);

}  // namespace tagspan

#endif  // TAGSPAN_REPORT_HPP_
