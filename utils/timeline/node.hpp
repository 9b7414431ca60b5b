// How a node of a document and its texts are stored: private to this
// folder, everything else reads nodes through timeline.hpp.
#ifndef TAGSPAN_TIMELINE_NODE_HPP_
#define TAGSPAN_TIMELINE_NODE_HPP_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "timeline.hpp"
#include "timeline/reader.hpp"

namespace tagspan {

namespace detail {
struct StoredKey;  // a text or key as stored: its 32-bit length, its bytes
}  // namespace detail

// 16 bytes. Links count nodes from the node that holds them, so they stay
// true when the one run of nodes moves as it grows; a key's record lies in
// that run before every node that has the key.
struct Node {
  union {
    const detail::StoredKey* text;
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

using NodeIndex = std::uint32_t;  // a node's place in its pool

// The low bits of Node::key_kind hold the kind, the rest the key's link,
// which bounds a document's nodes.
inline constexpr unsigned kKindBits = 4;
inline constexpr std::uint32_t kKindMask = (1u << kKindBits) - 1;
static_assert(kMaxNodes == (std::size_t{1} << (32 - kKindBits)) - 1);

// Node::first of an empty list that was an empty object, so that messages
// quote it as fossil wrote it.
inline constexpr std::uint64_t kEmptyObject = UINT64_MAX;

inline constexpr std::size_t kKeyPrefix = sizeof(std::uint32_t);

// REQUIRES: `stored` has kKeyPrefix bytes for the length, then `size` bytes.
inline const StoredKey* seal_key(char* stored, std::uint32_t size) {
  std::memcpy(stored, &size, sizeof size);
  return reinterpret_cast<const StoredKey*>(stored);
}

inline std::string_view key_bytes(const StoredKey* key) {
  const auto* raw = reinterpret_cast<const char*>(key);
  std::uint32_t size;
  std::memcpy(&size, raw, sizeof size);
  return {raw + kKeyPrefix, size};
}

inline void set_kind(Node* node, NodeKind kind) {
  node->key_kind = (node->key_kind & ~kKindMask) | static_cast<unsigned>(kind);
}

// The record of the node's key; null if it has none.
inline const StoredKey* key(const Node* node) {
  std::uint32_t back = node->key_kind >> kKindBits;
  return back == 0 ? nullptr : reinterpret_cast<const StoredKey*>(node - back);
}

// Appends `text` in double quotes, escaping quotes, backslashes and control
// bytes; after `limit` bytes it stops and writes "..." inside the quotes.
void append_quoted(std::string& out, std::string_view text, std::size_t limit);

}  // namespace detail
}  // namespace tagspan

#endif  // TAGSPAN_TIMELINE_NODE_HPP_
