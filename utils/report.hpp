// The report: one line per row, the user at column 0, the time label from
// column 10 and the comment from column 25.
#ifndef TAGSPAN_REPORT_HPP_
#define TAGSPAN_REPORT_HPP_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "history.hpp"

namespace tagspan {

// How repository text is written: `exact` gives its bytes as they are (a pipe,
// a file); `visible` gives its visible form, for a terminal.
enum class TextForm { exact, visible };

// `visible` when `fd` is a terminal, else `exact`.
TextForm text_form_for(int fd);

// Appends `text` as a terminal shows it without acting on it: control
// characters other than newline and tab in caret notation ("^[", "^M"; a
// carriage return just before a newline is dropped), DEL as "^?", C1
// characters as "<U+009B>", bytes that are not UTF-8 as "<E9>". Everything
// else, valid UTF-8 included, is copied as it is.
void append_visible(std::string& out, std::string_view text);

// The visible form of `text`, as append_visible writes it.
std::string visible_form(std::string_view text);

// A message as one line of standard error in `form`: a line feed and a NUL
// in it, wherever they came from, written as "\n" and "\0", then the
// visible form for `visible` (where a carriage return shows as "^M").
std::string message_line(std::string_view message, TextForm form);

// True when `text` holds only printable ASCII, newlines and tabs, as most
// text does: then it is its own visible form.
bool is_plain(std::string_view text);

// The column after writing `text` from `column`: wide characters take 2,
// combining marks 0, other characters and invalid UTF-8 bytes 1, and a
// newline goes back to column 0.
std::size_t advance_column(std::size_t column, std::string_view text);

// The number of columns `text` takes, a newline counting as one; counting
// stops once it reaches `enough`.
std::size_t field_width(std::string_view text, std::size_t enough);

// Appends the line of `row` to `out` in `form`, without the line end. The
// columns count the text as written: in its visible form, for `visible`.
void append_line(std::string& out, const HistoryRow& row, TextForm form);

// The line of `row` in `form`, without the line end.
std::string print_line(const HistoryRow& row, TextForm form);

// Writes all of `bytes` to `fd`, waiting whenever a non-blocking `fd` is
// full. Throws Failure "cannot write <what>: <reason>" on a write error; if
// the reader has closed the pipe, ends the process by SIGPIPE, quietly.
void write_all(int fd, std::string_view bytes, std::string_view what);

// Writes `text` in `form` to `fd`, as write_all does.
void write_text(int fd, std::string_view text, TextForm form,
                std::string_view what);

// Writes each row's line in `form` followed by "\n" to `fd`, through one
// buffer; no rows write nothing at all.
void print_rows(const std::vector<HistoryRow>& rows, int fd, TextForm form);

}  // namespace tagspan

#endif  // TAGSPAN_REPORT_HPP_
