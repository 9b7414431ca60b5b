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
