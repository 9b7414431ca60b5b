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
// names at commas and drops white space that starts one; empty if one can.
inline std::string_view unmatchable_reason(std::string_view name) {
  if (name.find(',') != std::string_view::npos) {
    return "contains a comma, and fossil's JSON timeline splits names at "
           "commas, so no check-in can match it; use a name without commas";
  }
  if (!name.empty() && is_fossil_space(static_cast<unsigned char>(name[0]))) {
    return "starts with white space, which fossil's JSON timeline drops "
           "from names, so no check-in can match it; use a name without "
           "leading white space";
  }
  return {};
}

// `name` in single quotes, a line feed in it as \n, so that a message stays
// one line.
inline std::string quoted_name(std::string_view name) {
  std::string text = "'";
  for (char c : name) text += c == '\n' ? "\\n" : std::string_view(&c, 1);
  return text + '\'';
}

}  // namespace tagspan

#endif  // TAGSPAN_ARGUMENTS_HPP_
