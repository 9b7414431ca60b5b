// The reader behind fetch_timeline, and what the tests, the benchmark and
// the fuzzer read of a tree beyond what a run needs: they drive the reader
// on text of their own.
#ifndef TAGSPAN_TIMELINE_READER_HPP_
#define TAGSPAN_TIMELINE_READER_HPP_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "failure.hpp"
#include "port/port.hpp"
#include "timeline.hpp"

namespace tagspan {

namespace detail {
struct PreamblePart;  // what passes the search for lines before the JSON
class ReaderImpl;     // the parser behind an AlistReader
}  // namespace detail

// The key of an alist entry; empty when `node` has none.
std::string_view key_of(const Node* node);

// The value of an unsigned_integer node; 0 for any other.
std::uint64_t unsigned_of(const Node* node);

// True for an alist or a list: the nodes that may have children.
bool is_list(const Node* node);

// The most nodes a document's tree can hold: one for each value stored, and
// one for each 16 bytes of each key stored (a key that recurs is stored
// once): 6 for each check-in that fossil lists, and one for each of its tags.
inline constexpr std::size_t kMaxNodes = (std::size_t{1} << 28) - 1;

// Limits of the conversion; a text or key beyond `max_text` bytes cannot be
// stored and is caught by the guard. A node records a text's length in 32
// bits, so the limit is never higher. A text whose tree would need more
// than `max_nodes` nodes cannot be read at all; never more than kMaxNodes.
struct ConvertOptions {
  std::size_t max_text = UINT32_MAX;
  std::size_t max_nodes = kMaxNodes;
  // When not empty, a check-in (an object in "payload" then "timeline")
  // keeps only the members with these keys: the others are read and checked
  // as ever, the guard included, but not stored. Outlives the reader.
  std::span<const std::string_view> checkin_members;
  // When not null, given the whole lines of text that come before the JSON
  // document (see timeline/preamble.hpp); else they are dropped.
  void (*fossil_said)(std::string_view lines) = nullptr;
};

// The failure of a text that goes on after its first JSON document; it
// keeps that document, for an answer whose first document says what went
// wrong.
class SeveralDocuments : public Failure {
 public:
  SeveralDocuments(const std::string& message,
                   std::shared_ptr<const Document> first)
      : Failure(message), first_(std::move(first)) {}
  const std::shared_ptr<const Document>& first() const { return first_; }

 private:
  std::shared_ptr<const Document> first_;
};

// to_alist as an incremental JSON reader: fed the text in chunks of any size,
// it builds the tree while the text arrives and never holds the text itself.
class AlistReader {
 public:
  explicit AlistReader(ConvertOptions options = {});
  ~AlistReader();
  AlistReader(const AlistReader&) = delete;
  AlistReader& operator=(const AlistReader&) = delete;

  // Reads the next chunk; throws Failure if the text is not one JSON value,
  // std::bad_alloc if memory runs out. After it throws, the reader is
  // spent: only its destructor may be called.
  void feed(std::string_view chunk);

  // Whether anything but whitespace has been fed so far.
  bool saw_text() const;

  // Ends the text and returns its tree; throws Failure if it is incomplete
  // or if there was nothing but whitespace.
  Document finish();

 private:
  // Gives the parser the part of the text that the preamble let through,
  // and the lines before it to `fossil_said`.
  void pass(const detail::PreamblePart& part);
  // Gives the parser `mended`, whose first byte is byte `start` of the text.
  void write(std::string_view mended, std::size_t start);
  // For a failure at byte `at`: when it is 0, the start of the text quoted.
  std::string quoted_start(std::size_t at) const;

  std::unique_ptr<detail::ReaderImpl> impl_;
  std::size_t offset_ = 0;
  bool saw_text_ = false;
};

// Normalises a whole JSON text at once; the same as feeding it in one chunk.
Document to_alist(std::string_view json, ConvertOptions options = {});

// The check-in list of a fossil answer: "payload" then "timeline". Throws
// Failure with a useful message when the answer has none or it is no list;
// `fossil_status` is how fossil ended, for that message.
const Node* timeline_of(const Document& doc,
                        port::ExitStatus fossil_status = {
                            port::ExitStatus::Kind::exited, 0});

}  // namespace tagspan

#endif  // TAGSPAN_TIMELINE_READER_HPP_
