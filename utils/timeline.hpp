// The timeline source: runs fossil and reads its answer, as it streams in,
// into one uniform tree of association lists.
#ifndef TAGSPAN_TIMELINE_HPP_
#define TAGSPAN_TIMELINE_HPP_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>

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

// One value of a document, read only through the functions below; it lives
// in its document and never changes once built. A null `const Node*` is
// absent.
struct Node;

namespace detail {
const Node* next_child(const Node* node);   // null after the last
const Node* first_child(const Node* node);  // null if none, or no list
}  // namespace detail

// The elements of a list or the entries of an alist, in document order;
// empty for any other node and for absent.
class Children {
 public:
  struct Iterator {
    using iterator_concept = std::forward_iterator_tag;
    using value_type = const Node*;
    using difference_type = std::ptrdiff_t;

    const Node* operator*() const { return at; }
    Iterator& operator++() {
      at = detail::next_child(at);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator&) const = default;

    const Node* at = nullptr;  // null at the end
  };

  explicit Children(const Node* parent) : first_(detail::first_child(parent)) {}
  Iterator begin() const { return {first_}; }
  Iterator end() const { return {}; }
  bool empty() const { return first_ == nullptr; }

 private:
  const Node* first_;
};

inline Children children_of(const Node* node) {
  return Children(node);
}

// The kind of `node`. REQUIRES: `node` is not absent.
NodeKind kind_of(const Node* node);

// The bytes of a text node; empty for any other node.
std::string_view text_of(const Node* node);

// The value of an integer or real node; 0 for any other.
std::int64_t integer_of(const Node* node);
double real_of(const Node* node);

// False for absent and for JSON false, which every caller treats alike.
bool is_there(const Node* node);

// The value of the first entry of alist `node` whose key equals `key` byte
// for byte; absent (null) if none does or if `node` is not an alist.
const Node* alist_ref(std::string_view key, const Node* node);

// A one-line readable form of `node`, JSON-like, for diagnostics and for
// printing a value that is not a text; long texts and lists are shortened.
std::string printed_form(const Node* node);

namespace detail {
class Builder;   // builds a Document
struct Storage;  // the arena of texts and the pool of nodes
}  // namespace detail

// A document owns every node and text of its tree. Move-only; a move keeps
// the nodes where they are, so pointers into the tree stay valid until the
// document that holds them is destroyed or assigned to.
class Document {
 public:
  Document();  // empty: no root, no failures
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  const Node* root() const { return root_; }  // null for an empty one

  // How many values the guard replaced by the empty value, and its words on
  // them, one block each.
  std::size_t failures() const { return failures_; }
  const std::string& diagnostics() const { return diagnostics_; }

 private:
  friend class detail::Builder;
  std::unique_ptr<detail::Storage> storage_;
  const Node* root_ = nullptr;
  std::size_t failures_ = 0;
  std::string diagnostics_;
};

// A fetched answer and, inside it, its list of check-ins, newest first.
struct Timeline {
  Document document;
  const Node* checkins = nullptr;
};

// Runs "fossil json timeline checkin -n 0" (or fossil sql, for a fossil
// without JSON), its check-ins holding only `checkin_members` (all when
// empty). Throws Failure if fossil gave no usable timeline.
Timeline fetch_timeline(std::span<const std::string_view> checkin_members = {});

}  // namespace tagspan

#endif  // TAGSPAN_TIMELINE_HPP_
