// Control characters that fossil writes raw inside its JSON strings, escaped
// on their way to the parser.
#ifndef TAGSPAN_TIMELINE_CONTROL_BYTES_HPP_
#define TAGSPAN_TIMELINE_CONTROL_BYTES_HPP_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tagspan::detail {

// Whether `text` holds a byte that escape() writes as \u00XX.
bool has_control_bytes(std::string_view text);

// fossil escapes only \b \f \n \r and \t in a string and copies every other
// byte below 0x20 as it is (an ESC from a coloured test log in a comment,
// say), which JSON forbids. This writes each such byte as \u00XX, unless a
// backslash escapes it (then the parser refuses it, as it should); bytes
// outside strings become escapes the parser refuses in the same place.
// \t, \n and \r stay raw: fossil indents with them. Fed one chunk after the
// other, like the parser.
class ControlBytes {
 public:
  // The chunk fit for the parser: `chunk` itself in the usual case, else a
  // copy with the escapes, valid until the next call.
  std::string_view escape(std::string_view chunk);

  // Where byte `at` of what the last escape() returned came from in its
  // chunk; an escape maps to the byte it stands for.
  std::size_t original_offset(std::size_t at) const;

 private:
  std::string escaped_;
  std::vector<std::size_t> positions_;  // in the chunk, of the bytes escaped
  std::size_t backslashes_ = 0;  // the run of them that ended the last chunk
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_CONTROL_BYTES_HPP_
