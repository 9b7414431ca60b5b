// fossil's loose JSON made fit for basic_parser on its way in, chunk by
// chunk (doc/design.md, "fossil's loose JSON").
#ifndef TAGSPAN_TIMELINE_REPAIRS_HPP_
#define TAGSPAN_TIMELINE_REPAIRS_HPP_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tagspan::detail {

// Lines before the document are taken apart only when a line starting with
// "{" begins within this many bytes of the answer.
inline constexpr std::size_t kPreambleLimit = 16384;

// The first byte from `from` on that JSON forbids in a string and fossil
// writes raw: below 0x20 but for \t, \n and \r; npos for none.
std::size_t next_control_byte(std::string_view text, std::size_t from);

// The first backslash from `from` on that may start a surrogate escape: u
// and d (or D) follow it, or the text ends first; npos for none.
std::size_t next_surrogate_candidate(std::string_view text, std::size_t from);

// Takes the answer in chunks and gives the parser the same text mended: the
// lines before the document passed on, each surrogate escape that pairs
// with nothing written \ufffd (the same six bytes), each raw control byte
// written \u00XX. An escape a chunk may end inside of waits for the next.
class Repairs {
 public:
  explicit Repairs(void (*fossil_said)(std::string_view lines))
      : fossil_said_(fossil_said) {}

  // What the parser may read now of the answer so far, valid until the
  // next call. At the end, called with `at_end` and no chunk, it holds
  // nothing back.
  std::string_view take(std::string_view chunk, bool at_end = false);

  // Where byte `at` of the text last taken stands in fossil's answer; a
  // byte of an escape put in stands at the byte it escapes.
  std::size_t offset_of(std::size_t at) const;

 private:
  struct Edit {
    std::size_t at;
    bool surrogate;  // a lone surrogate escape, else a control byte
  };
  // Fills edits_ for `text` and returns how much of it the parser may read.
  std::size_t find_edits(std::string_view text, bool at_end);
  // Whether an odd run of backslashes ends just before byte `at`.
  bool escaped(std::string_view text, std::size_t at) const;

  void (*fossil_said_)(std::string_view);
  bool looking_ = true;  // for the lines before the document
  bool odd_ = false;     // whether an odd run of backslashes ends the text read
  std::size_t fed_ = 0;
  std::size_t start_ = 0;  // where the text last taken begins in the answer
  std::size_t taken_ = 0;  // the bytes of held_ the parser got last time
  std::string held_;       // the answer from the first byte not yet read on
  std::string out_;        // the text taken, when it is mended
  std::vector<Edit> edits_;
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_REPAIRS_HPP_
