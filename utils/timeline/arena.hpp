// The memory a document lives in: large blocks, the texts packed into
// them, and the nodes.
#ifndef TAGSPAN_TIMELINE_ARENA_HPP_
#define TAGSPAN_TIMELINE_ARENA_HPP_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "timeline.hpp"
#include "timeline/node.hpp"
#include "timeline/reader.hpp"

namespace tagspan::detail {

// Large blocks of plain memory, given back one by one or all together.
class Blocks {
 public:
  // What the texts and the nodes take at least, each time they need more.
  static constexpr std::size_t kBlockSize = std::size_t{2} << 20;

  // A block of at least `size` bytes, aligned for a node; throws
  // std::bad_alloc.
  char* get(std::size_t size);
  // Frees the block that get() gave at `base`.
  void release(const char* base);

  // For tests only: each block of at least this many bytes fails as if
  // memory had run out.
  static inline std::size_t refuse_from_for_tests = SIZE_MAX;

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
};

// Texts packed end to end, each after its length: open(), append()s, then
// seal(). A text that outgrows its block moves once to a block of its own,
// so each byte is copied about once.
class TextArena {
 public:
  // REQUIRES: `blocks` outlives the arena.
  TextArena(Blocks& blocks, std::size_t max_text)
      : blocks_(blocks), max_text_(max_text) {}

  // Starts a new text at the end of the last; throws std::bad_alloc.
  void open() {
    open_ = cur_;
    if (kKeyPrefix > static_cast<std::size_t>(end_ - cur_)) grow(kKeyPrefix);
    cur_ += kKeyPrefix;
  }

  // Throws std::length_error beyond max_text bytes, std::bad_alloc, and
  // then leaves the text as it was.
  void append(const char* data, std::size_t n) {
    if (n > max_text_ - size()) too_long();
    if (n > static_cast<std::size_t>(end_ - cur_)) grow(n);
    if (n != 0) std::memcpy(cur_, data, n);
    cur_ += n;
  }

  // Ends the open text and returns it, valid as long as the blocks.
  const StoredKey* seal() {
    return seal_key(open_, static_cast<std::uint32_t>(size()));
  }

  std::size_t max_text() const { return max_text_; }  // bytes in one text

  // The open text so far.
  std::size_t size() const {
    return static_cast<std::size_t>(cur_ - open_) - kKeyPrefix;
  }
  const char* data() const { return open_ + kKeyPrefix; }

  // Forgets the open text; REQUIRES: open() before size() or data() again.
  void discard() { cur_ = open_; }

 private:
  [[noreturn]] void too_long() const;
  void grow(std::size_t n);

  Blocks& blocks_;
  char* block_ = nullptr;
  char* open_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t max_text_;
};

// The nodes of one document, in one run of memory that moves as it grows:
// hold indices while building, pointers only once it is built.
class NodePool {
 public:
  static constexpr std::size_t kPerBlock = Blocks::kBlockSize / sizeof(Node);

  // REQUIRES: `blocks` outlives the pool; `max_nodes` <= kMaxNodes.
  NodePool(Blocks& blocks, std::size_t max_nodes)
      : blocks_(blocks), max_nodes_(max_nodes) {}

  // A node of `kind` with no sibling, key or child; throws Failure beyond
  // max_nodes, std::bad_alloc.
  NodeIndex make(NodeKind kind) {
    if (used_ == capacity_) grow(1);
    // Begins the node's lifetime in the block; it costs only the stores.
    Node* node = new (base_ + used_) Node;
    node->first = 0;
    node->next = 0;
    node->key_kind = static_cast<std::uint32_t>(kind);
    return static_cast<NodeIndex>(used_++);
  }

  // Stores `key` in as many nodes as it needs; throws as make() does.
  NodeIndex store_key(std::string_view key);

  // Valid until the next make() or store_key().
  Node* at(NodeIndex index) { return base_ + index; }
  const StoredKey* key_at(NodeIndex index) const {
    return reinterpret_cast<const StoredKey*>(base_ + index);
  }

 private:
  void grow(std::size_t more);

  Blocks& blocks_;
  Node* base_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::size_t max_nodes_;
};

// All the memory of one document; not movable, so a Document holds it
// through a pointer.
struct Storage {
  Storage(std::size_t max_text, std::size_t max_nodes);
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  Blocks blocks;
  TextArena texts;
  NodePool nodes;
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_ARENA_HPP_
