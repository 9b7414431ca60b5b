// Broken UTF-16 surrogate escapes in fossil's strings, mended on their way
// to the parser.
#ifndef TAGSPAN_TIMELINE_SURROGATES_HPP_
#define TAGSPAN_TIMELINE_SURROGATES_HPP_

#include <cstddef>
#include <string>
#include <string_view>

namespace tagspan::detail {

// The first place in `text` from `from` on where a backslash, u and d (or
// D) start, where a surrogate escape could; npos for none.
std::size_t next_surrogate_candidate(std::string_view text, std::size_t from);

// fossil writes a stored character beyond U+10FFFF (the bytes F4 90 80 80,
// say) as surrogate escapes that pair with nothing (\udc00\udc00), which
// basic_parser refuses, so one such comment would make every report of the
// repository fail. This writes each surrogate escape that is not half of a
// pair as \ufffd, the replacement character: the same six bytes, so every
// byte keeps its place. An escape a chunk may end in the middle of is held
// back until the next chunk shows what it is. Fed one chunk after the
// other, like the parser.
class Surrogates {
 public:
  // The text fit for the parser: the bytes held back from the chunk before,
  // then `chunk` but for the escape it may end in; `chunk` itself in the
  // usual case, else a copy, valid until the next call.
  std::string_view mend(std::string_view chunk);

  // The bytes held back, mended as at the end of the text; valid until the
  // next call.
  std::string_view flush();

  // How many bytes at the start of the last text returned came from the
  // chunks before.
  std::size_t carried() const { return carried_; }

  // Whether `text` holds a backslash, u and d (or D): where a surrogate
  // escape could start.
  static bool may_hold_surrogates(std::string_view text);

 private:
  // Mends `text` (which is `out_` or a chunk) and returns what the parser
  // may take of it, keeping the rest in `held_`; at the end, holds nothing.
  std::string_view mend_text(std::string_view text, bool at_end);

  std::string out_;
  std::string held_;
  std::size_t carried_ = 0;
  // Whether an odd run of backslashes ends just before the next text, so
  // that the first byte of it is escaped.
  bool odd_backslashes_ = false;
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_SURROGATES_HPP_
