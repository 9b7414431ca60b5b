// The names a user gives on the command line: which of them fossil's JSON
// timeline can never show, and how a message quotes them.
#ifndef TAGSPAN_ARGUMENTS_HPP_
#define TAGSPAN_ARGUMENTS_HPP_

#include <string>
#include <string_view>

namespace tagspan {

// fossil's isspace, the white space its tag splitter skips: space, and tab
// to carriage return.
inline bool is_fossil_space(unsigned char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Why no check-in can carry `name` in fossil's JSON timeline, which splits
// names at commas and drops white space that starts one: "contains a comma,
// ..." or "starts with white space, ...", up to what to do; else empty.
std::string_view unmatchable_reason(std::string_view name);

// `name` in single quotes, a line feed in it as \n, so that a message stays
// one line.
std::string quoted_name(std::string_view name);

}  // namespace tagspan

#endif  // TAGSPAN_ARGUMENTS_HPP_
