// The visible form of repository text, a piece at a time, for the layout
// that places it in columns.
#ifndef TAGSPAN_REPORT_VISIBLE_HPP_
#define TAGSPAN_REPORT_VISIBLE_HPP_

#include <string>
#include <string_view>

namespace tagspan {

// Appends the visible form of `text` (see visible_form) to `out`.
void append_visible(std::string& out, std::string_view text);

// True when `text` holds only printable ASCII, newlines and tabs, as most
// text does: then it is its own visible form.
bool is_plain(std::string_view text);

}  // namespace tagspan

#endif  // TAGSPAN_REPORT_VISIBLE_HPP_
