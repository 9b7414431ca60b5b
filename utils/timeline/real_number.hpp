// Reading a real from its whole text, the same on every C++ library.
#ifndef TAGSPAN_TIMELINE_REAL_NUMBER_HPP_
#define TAGSPAN_TIMELINE_REAL_NUMBER_HPP_

#include <string_view>

namespace tagspan::detail {

// What became of a real's text.
enum class RealRead {
  exact,         // *value is the double nearest the text
  out_of_range,  // beyond a double: its magnitude rounds to infinity or zero
  invalid,       // not a number's text
};

// Reads `text`, a JSON number, as std::from_chars does in the C locale:
// subnormals kept, *value untouched unless exact. Uses from_chars where the
// library has it for double, else read_real_by_strtod.
RealRead read_real(std::string_view text, double* value);

// The same through strtod in the C locale, whatever the process's locale;
// what read_real uses where from_chars for double is missing (libc++ up to
// 19, Apple's too).
RealRead read_real_by_strtod(std::string_view text, double* value);

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_REAL_NUMBER_HPP_
