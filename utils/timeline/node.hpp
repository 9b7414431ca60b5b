// How a node of a document is stored. Private to the files of this folder:
// everything else reads nodes through timeline.hpp and never learns how
// they are linked.
#ifndef TAGSPAN_TIMELINE_NODE_HPP_
#define TAGSPAN_TIMELINE_NODE_HPP_

#include <cstdint>

#include "timeline.hpp"
#include "timeline/reader.hpp"
#include "timeline/stored_key.hpp"

namespace tagspan {

// 16 bytes. A document's nodes lie in one run of memory, so links are
// counts of nodes from the node that holds them, which stay true when the
// run moves while it grows. The record of a key lies in the same run,
// before every node that has the key.
struct Node {
  union {
    const detail::StoredKey* text;  // a text: its length, then its bytes
    std::int64_t integer;
    std::uint64_t unsigned_integer;
    double real;
    std::uint64_t first;  // alist and list: nodes on to the first child, or 0
  };
  std::uint32_t next;      // nodes on to the next sibling; 0 after the last
  std::uint32_t key_kind;  // nodes back to the key's record (0: none), kind
};
static_assert(sizeof(Node) == 16);

namespace detail {

// The low bits of Node::key_kind hold the kind, the rest the key's link;
// so no link, and no document, spans more nodes than the rest can count.
inline constexpr unsigned kKindBits = 4;
inline constexpr std::uint32_t kKindMask = (1u << kKindBits) - 1;
static_assert(kMaxNodes == (std::size_t{1} << (32 - kKindBits)) - 1);

// Node::first of an empty list that was an empty object in the answer, so
// that messages can quote it as fossil wrote it.
inline constexpr std::uint64_t kEmptyObject = UINT64_MAX;

inline NodeKind kind(const Node* node) {
  return static_cast<NodeKind>(node->key_kind & kKindMask);
}

inline void set_kind(Node* node, NodeKind kind) {
  node->key_kind = (node->key_kind & ~kKindMask) | static_cast<unsigned>(kind);
}

// The record of the node's key; null if it has none.
inline const StoredKey* key(const Node* node) {
  std::uint32_t back = node->key_kind >> kKindBits;
  return back == 0 ? nullptr : reinterpret_cast<const StoredKey*>(node - back);
}

// A node's place in its document's pool, counted in nodes.
using NodeIndex = std::uint32_t;

// The links, made while building and followed while reading; both sides
// are here. Each is a count of nodes forward from the node that holds it
// (back, for a key's record), 0 for none. REQUIRES: a link always points
// to a node made later (to a record made earlier, for a key).

// Makes the node at `child` the first child of `parent`, which is at `at`.
inline void link_first_child(Node* parent, NodeIndex at, NodeIndex child) {
  parent->first = child - at;
}

// Makes the node at `next` the next sibling of `node`, which is at `at`.
inline void link_next_sibling(Node* node, NodeIndex at, NodeIndex next) {
  node->next = next - at;
}

// Gives `node`, at `at`, the key whose record is at `record`.
inline void link_key(Node* node, NodeIndex at, NodeIndex record) {
  node->key_kind |= (at - record) << kKindBits;
}

// The next sibling of `node`; null after the last.
inline const Node* next_sibling(const Node* node) {
  return node->next == 0 ? nullptr : node + node->next;
}

// The first child of a list or alist `node`; null if it has none.
inline const Node* first_child_of_list(const Node* node) {
  return node->first == 0 || node->first == kEmptyObject ? nullptr
                                                         : node + node->first;
}

}  // namespace detail
}  // namespace tagspan

#endif  // TAGSPAN_TIMELINE_NODE_HPP_
