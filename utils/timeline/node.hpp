// How a node of a document is stored. Private to the files of this folder:
// everything else reads nodes through timeline.hpp and never learns how
// they are linked.
#ifndef TAGSPAN_TIMELINE_NODE_HPP_
#define TAGSPAN_TIMELINE_NODE_HPP_

#include <cstdint>

#include "timeline.hpp"
#include "timeline/stored_key.hpp"

namespace tagspan {

struct Node {
  Node* next;                    // next sibling in the parent list or alist
  const detail::StoredKey* key;  // entries of an alist: their key, else null
  union {
    const char* text;
    Node* first;  // alist and list: the first child
    std::int64_t integer;
    std::uint64_t unsigned_integer;
    double real;
  };
  std::uint32_t size;  // text: its length in bytes
  NodeKind kind;
};

}  // namespace tagspan

#endif  // TAGSPAN_TIMELINE_NODE_HPP_
