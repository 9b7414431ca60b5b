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

// The number of columns `text` takes, a newline counting as one; counting
// stops once it reaches `enough`.
std::size_t field_width(std::string_view text, std::size_t enough);

// Appends the line of `row` to `out`, without the line end.
void append_line(std::string& out, const HistoryRow& row);

// Writes all of `bytes` to `fd`, waiting whenever a non-blocking `fd` is
// full. Throws Failure "cannot write <what>: <reason>" on a write error; if
// the reader has closed the pipe, ends the process by SIGPIPE, quietly.
void write_all(int fd, std::string_view bytes, std::string_view what);

// Writes each row's line followed by "\n" to `fd`, through one buffer;
// no rows write nothing at all.
void print_rows(const std::vector<HistoryRow>& rows, int fd);

}  // namespace tagspan

#endif  // TAGSPAN_REPORT_HPP_
