// Lines of text that fossil prints before its JSON document, passed on.
#ifndef TAGSPAN_TIMELINE_PREAMBLE_HPP_
#define TAGSPAN_TIMELINE_PREAMBLE_HPP_

#include <cstddef>
#include <string>
#include <string_view>

namespace tagspan::detail {

// fossil 2.12 writes "WARNING: The repository database has been replaced
// by a clone." and "Bisect history and undo have been lost." before the
// JSON of every command in a repository made by "fossil import". When the
// answer begins with neither white space nor a byte that can start a JSON
// value, the whole lines before the first line that begins with "{" are
// taken apart from the document, if that line begins within the first
// kPreambleLimit bytes; otherwise the answer goes to the parser as it is,
// and fails there. Until it knows, it holds what came; never more than the
// limit and a chunk. Fed one chunk after the other, like the parser.
inline constexpr std::size_t kPreambleLimit = 16384;

// What the parser gets of a chunk: `text`, whose first byte is byte
// `start` of the answer, and `lines`, what came before it, when it has
// just been found. Valid until the next call.
struct PreamblePart {
  std::string_view text;
  std::size_t start = 0;
  std::string_view lines;
};

class Preamble {
 public:
  using Part = PreamblePart;

  // Takes the next `chunk`, which begins at byte `offset` of the answer.
  Part take(std::string_view chunk, std::size_t offset);

  // At the end of the answer: what is still held, for the parser.
  Part finish();

 private:
  enum class State { first, looking, done };
  State state_ = State::first;
  std::string held_;
  std::size_t next_line_ = 0;  // where the search for a line start resumes
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_PREAMBLE_HPP_
