// The quoting that printed_form and the conversion guard's diagnostics share.
#ifndef TAGSPAN_TIMELINE_PRINTED_FORM_HPP_
#define TAGSPAN_TIMELINE_PRINTED_FORM_HPP_

#include <cstddef>
#include <string>
#include <string_view>

namespace tagspan::detail {

// Appends `text` in double quotes, escaping quotes, backslashes and control
// bytes; after `limit` bytes it stops and writes "..." inside the quotes.
void append_quoted(std::string& out, std::string_view text, std::size_t limit);

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_PRINTED_FORM_HPP_
