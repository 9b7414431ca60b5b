/*
 * Checks a name for what rules out a match and quotes names for messages, as two independent
 * functions without shared state.
 */
#include "arguments.hpp"

namespace tagspan {

std::string_view unmatchable_reason(std::string_view name) {
  if (name.find(',') != std::string_view::npos) {
    return "contains a comma, and fossil's JSON timeline splits names at "
           "commas, so no check-in can match it; use a name without commas";
  }
  // An empty name skips name[0] and gets no reason.
  if (!name.empty() && is_fossil_space(static_cast<unsigned char>(name[0]))) {
    return "starts with white space, which fossil's JSON timeline drops "
           "from names, so no check-in can match it; use a name without "
           "leading white space";
  }
  return {};
}

std::string quoted_name(std::string_view name) {
  std::string text = "'";
  // Quotes and backslashes pass unescaped, so a line feed and a typed \n print alike.
  for (char c : name) text += c == '\n' ? "\\n" : std::string_view(&c, 1);
  return text + '\'';
}

}  // namespace tagspan
