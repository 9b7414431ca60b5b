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
// return just before a newline is dropped), DEL as "^?", C1 characters and
// hidden format characters (see is_hidden_format) as "<U+009B>",
// "<U+202E>", bytes that are not UTF-8 as "<E9>". Everything else, valid
// UTF-8 included, is copied as it is.
std::string visible_form(std::string_view text);

// Whether `c` is a format character (Unicode's Cf) that reorders a line or
// is not seen at all: the bidirectional controls, U+200B, U+2060 to U+2064,
// U+FEFF, U+00AD, the tag characters and their kin; not the joiners
// U+200C and U+200D, nor the format characters that are seen or that
// arrange a script's own signs.
bool is_hidden_format(char32_t c);

// Appends the visible form of `text` (see visible_form) to `out`.
void append_visible(std::string& out, std::string_view text);

// True when `text` holds only printable ASCII, newlines and tabs, as most
// text does: then it is its own visible form.
bool is_plain(std::string_view text);

}  // namespace tagspan

#endif  // TAGSPAN_REPORT_VISIBLE_HPP_
