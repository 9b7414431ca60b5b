// The timeline source: runs fossil, reads its JSON answer as it streams in,
// and turns it into one uniform tree of association lists.
#ifndef TAGSPAN_TIMELINE_HPP_
#define TAGSPAN_TIMELINE_HPP_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "failure.hpp"

namespace tagspan {

enum class NodeKind : std::uint8_t {
  alist,             // from an object: entries with keys, in document order
  list,              // from an array (or an empty object): elements, in order
  text,              // a string, as the reader delivered its bytes
  integer,           // a number that fits int64
  unsigned_integer,  // a number that fits uint64 but not int64
  real,              // any other number
  true_value,
  false_value,
  null,
  empty,  // left behind where the conversion of a value failed
};

// One value of the normalised document, read only through the functions
// below: how nodes are stored and linked is this module's own. Nodes live
// in their document's storage and never change once built. A null
// `const Node*` is absent.
struct Node;

namespace detail {
// The next sibling of `node` in its list or alist; null after the last.
const Node* next_child(const Node* node);
// The first child of `node`; null if it has none or is no list or alist.
const Node* first_child(const Node* node);
}  // namespace detail

// The elements of a list or the entries of an alist, in document order;
// empty for any other node and for absent. Usable in range-for; valid as
// long as the document of its node.
class Children {
 public:
  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::forward_iterator_tag;
    using value_type = const Node*;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = const Node*;

    Iterator() = default;
    const Node* operator*() const { return at_; }
    Iterator& operator++() {
      at_ = detail::next_child(at_);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator&) const = default;

   private:
    friend class Children;
    explicit Iterator(const Node* at) : at_(at) {}
    const Node* at_ = nullptr;
  };

  explicit Children(const Node* parent) : first_(detail::first_child(parent)) {}
  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(); }
  bool empty() const { return first_ == nullptr; }

 private:
  const Node* first_;
};

// The children of `node`, as above.
inline Children children_of(const Node* node) {
  return Children(node);
}

// The kind of `node`. REQUIRES: `node` is not absent.
NodeKind kind_of(const Node* node);

// The key of an alist entry; empty when `node` has none.
std::string_view key_of(const Node* node);

// The bytes of a text node; empty for any other node.
std::string_view text_of(const Node* node);

// The value of an integer, unsigned_integer or real node; 0 for any other.
std::int64_t integer_of(const Node* node);
std::uint64_t unsigned_of(const Node* node);
double real_of(const Node* node);

// True for an alist or a list: the nodes that may have children.
bool is_list(const Node* node);

// False for absent and for JSON false, which every caller treats alike.
bool is_there(const Node* node);

// The value of the first entry of alist `node` whose key equals `key` byte
// for byte; absent (null) if none does or if `node` is not an alist.
const Node* alist_ref(std::string_view key, const Node* node);

// A one-line readable form of `node`, JSON-like, for diagnostics and for
// printing a value that is not a text; long texts and lists are shortened.
std::string printed_form(const Node* node);

namespace detail {
class Builder;        // builds a Document
struct PreamblePart;  // what passes the search for lines before the JSON
struct Storage;       // the arena of texts and the pool of nodes
class ReaderImpl;     // the parser behind an AlistReader
}  // namespace detail

// A normalised document: it owns every node and text of its tree. Move-only;
// moving it keeps the nodes where they are, so pointers into the tree stay
// valid until the document that holds them is destroyed or assigned to.
class Document {
 public:
  Document();  // empty: no root, no failures
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The top value; null for an empty document.
  const Node* root() const { return root_; }

  // How many values the conversion guard replaced by the empty value.
  std::size_t failures() const { return failures_; }

  // What the guard has to say about them, one block each; empty if none.
  const std::string& diagnostics() const { return diagnostics_; }

 private:
  friend class detail::Builder;
  std::unique_ptr<detail::Storage> storage_;
  const Node* root_ = nullptr;
  std::size_t failures_ = 0;
  std::string diagnostics_;
};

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
// `fossil_status` is fossil's wait status from pclose, for that message.
const Node* timeline_of(const Document& doc, int fossil_status = 0);

// A fetched answer and, inside it, its list of check-ins, newest first.
struct Timeline {
  Document document;
  const Node* checkins = nullptr;
};

// Runs "fossil json timeline checkin -n 0", normalises its answer while it
// streams in and returns it, its check-ins holding only `checkin_members`
// (all of their members when empty). Throws Failure if fossil gave no usable
// timeline.
Timeline fetch_timeline(std::span<const std::string_view> checkin_members = {});

}  // namespace tagspan

#endif  // TAGSPAN_TIMELINE_HPP_
