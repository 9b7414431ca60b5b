// The visible form of repository text, whole or a piece at a time, for the
// writing of the report and messages and for the layout that places it in
// columns.
#ifndef TAGSPAN_REPORT_VISIBLE_HPP_
#define TAGSPAN_REPORT_VISIBLE_HPP_

#include <string>
#include <string_view>

namespace tagspan {

// `text` as a terminal shows it without acting on it: control characters
// other than newline and tab in caret notation ("^[", "^M"; a carriage
// return just before a newline is dropped), DEL as "^?", C1 characters as
// "<U+009B>", bytes that are not UTF-8 as "<E9>". Everything else, valid
// UTF-8 included, is copied as it is.
std::string visible_form(std::string_view text);

// Appends the visible form of `text` (see visible_form) to `out`.
void append_visible(std::string& out, std::string_view text);

// True when `text` holds only printable ASCII, newlines and tabs, as most
// text does: then it is its own visible form.
bool is_plain(std::string_view text);

}  // namespace tagspan

#endif  // TAGSPAN_REPORT_VISIBLE_HPP_
