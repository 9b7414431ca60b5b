// The columns of a report line: how wide text is on a terminal, and where
// each field of a row starts.
#ifndef TAGSPAN_REPORT_LAYOUT_HPP_
#define TAGSPAN_REPORT_LAYOUT_HPP_

#include <cstddef>
#include <string>
#include <string_view>

#include "history_row.hpp"
#include "report.hpp"

namespace tagspan {

// The column after writing `text` from `column`: a tab runs to the next
// multiple of 8, wide characters take 2, combining marks and format
// characters (U+200B) 0, other characters, control characters and invalid
// UTF-8 bytes 1, and a newline goes back to column 0.
std::size_t advance_column(std::size_t column, std::string_view text);

// The number of columns `text` takes when written from `column`, a newline
// counting as one; counting stops once it reaches `enough`.
std::size_t field_width(std::string_view text, std::size_t column,
                        std::size_t enough);

// Appends the line of `row` in `form` to `out`, without the line end; the
// columns count the text as written.
void append_line(std::string& out, const HistoryRow& row, TextForm form);

}  // namespace tagspan

#endif  // TAGSPAN_REPORT_LAYOUT_HPP_
