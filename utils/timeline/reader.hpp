// The reader behind fetch_timeline, and what the tests, the benchmark and
// the fuzzer read of a tree beyond what a run needs.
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
class ReaderImpl;  // the repairs and the parser behind an AlistReader

// Where fossil's answer keeps its check-ins: {"payload":{"timeline":[...]}}.
inline constexpr std::string_view kPayloadKey = "payload";
inline constexpr std::string_view kTimelineKey = "timeline";
}  // namespace detail

// The key of an alist entry; empty when `node` has none.
std::string_view key_of(const Node* node);

// The value of an unsigned_integer node; 0 for any other.
std::uint64_t unsigned_of(const Node* node);

// True for an alist or a list: the nodes that may have children.
bool is_list(const Node* node);

// The most nodes a tree can hold (they link by 28-bit counts): one for each
// value stored, one for each 16 bytes of each key stored (once).
inline constexpr std::size_t kMaxNodes = (std::size_t{1} << 28) - 1;

// Limits of the conversion: a text or key beyond `max_text` bytes (at most
// 32 bits) is caught by the guard; a tree of more nodes is not read at all.
struct ConvertOptions {
  std::size_t max_text = UINT32_MAX;
  std::size_t max_nodes = kMaxNodes;
  // When not empty, a check-in (an object in "payload" then "timeline")
  // stores only the members with these keys; the others are still read and
  // checked. Outlives the reader.
  std::span<const std::string_view> checkin_members;
  // When not null, given the whole lines before the document; else they
  // are dropped.
  void (*fossil_said)(std::string_view lines) = nullptr;
};

// The failure of a text that goes on after its first JSON document; it
// keeps that document and the one after it (null when that is no whole
// document), since either may say what went wrong.
class SeveralDocuments : public Failure {
 public:
  SeveralDocuments(const std::string& message,
                   std::shared_ptr<const Document> first,
                   std::shared_ptr<const Document> second = nullptr)
      : Failure(message),
        first_(std::move(first)),
        second_(std::move(second)) {}
  const std::shared_ptr<const Document>& first() const { return first_; }
  const std::shared_ptr<const Document>& second() const { return second_; }

 private:
  std::shared_ptr<const Document> first_;
  std::shared_ptr<const Document> second_;
};

// Reads a JSON text fed in chunks of any size, building the tree as they
// come; it never holds the text itself.
class AlistReader {
 public:
  explicit AlistReader(ConvertOptions options = {});
  ~AlistReader();
  AlistReader(const AlistReader&) = delete;
  AlistReader& operator=(const AlistReader&) = delete;

  // Reads the next chunk; throws Failure if the text is not one JSON value
  // (SeveralDocuments when more follows a whole one, once the text ends or
  // what follows passes 64 KiB), std::bad_alloc if memory runs out. After a
  // throw, only the destructor may be called.
  void feed(std::string_view chunk);

  // Whether anything but white space has been fed.
  bool saw_text() const;

  // Ends the text and returns its tree; throws Failure if it is cut short
  // or held nothing but white space.
  Document finish();

 private:
  std::unique_ptr<detail::ReaderImpl> impl_;
};

// A whole JSON text read at once; the same as feeding it in one chunk.
Document to_alist(std::string_view json, ConvertOptions options = {});

// The check-in list of a fossil answer: "payload" then "timeline". Throws
// Failure with a useful message when the answer has none or it is no list;
// `fossil_status` is how fossil ended, for that message.
const Node* timeline_of(const Document& doc,
                        port::ExitStatus fossil_status = {
                            port::ExitStatus::Kind::exited, 0});

}  // namespace tagspan

#endif  // TAGSPAN_TIMELINE_READER_HPP_
