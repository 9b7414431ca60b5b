// The report: one line per row, the user at column 0, the time label from
// column 10 and the comment from column 25.
#ifndef TAGSPAN_REPORT_HPP_
#define TAGSPAN_REPORT_HPP_

#include <string>
#include <string_view>
#include <vector>

#include "history_row.hpp"

namespace tagspan {

// How repository text is written: `exact` gives its bytes as they are (a pipe,
// a file); `visible` gives its visible form, for a terminal.
enum class TextForm { exact, visible };

// `visible` when `fd` is a terminal, else `exact`.
TextForm text_form_for(int fd);

// A message as one line of standard error in `form`: a line feed and a NUL
// in it, wherever they came from, written as "\n" and "\0", then the
// visible form for `visible` (where a carriage return shows as "^M").
std::string message_line(std::string_view message, TextForm form);

// `text` as it is written in `form`: its bytes for `exact`, its visible
// form for `visible`, line feeds and all.
std::string text_in_form(std::string_view text, TextForm form);

// Writes `bytes` to standard error as they are. A failure there is not
// told, having nowhere to go, and a reader gone ends nothing: the report
// may still be read.
void write_standard_error(std::string_view bytes);

// Writes all of `text` in `form` to `fd`, waiting whenever a non-blocking
// `fd` is full. Throws Failure "cannot write <what>: <reason>" on a write
// error; if the reader has closed the pipe, ends the process by SIGPIPE,
// quietly.
void write_text(int fd, std::string_view text, TextForm form,
                std::string_view what);

// Writes each row's line in `form` followed by "\n" to `fd`, through one
// buffer; no rows write nothing at all.
void print_rows(const std::vector<HistoryRow>& rows, int fd, TextForm form);

}  // namespace tagspan

#endif  // TAGSPAN_REPORT_HPP_
