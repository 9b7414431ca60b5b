// The memory a document lives in: blocks from the kernel, the texts packed
// into them, and the nodes.
#ifndef TAGSPAN_TIMELINE_ARENA_HPP_
#define TAGSPAN_TIMELINE_ARENA_HPP_

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "timeline.hpp"
#include "timeline/node.hpp"

namespace tagspan::detail {

// Large blocks straight from the kernel, backed by huge pages where it
// allows: a big timeline would otherwise cost a page fault for every 4 KiB
// it fills. Not copyable: others point into the blocks.
class Blocks {
 public:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  Blocks() = default;
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks();

  // At least `size` bytes, a whole number of huge pages, aligned for any
  // node; throws std::bad_alloc.
  char* get(std::size_t size);

  // Gives back the block that starts at `base`, if there is one.
  void release(const char* base);

 private:
  struct Block {
    char* base;
    std::size_t size;
  };
  std::vector<Block> blocks_;
};

// Texts packed end to end. A text is built by open() and append()s, or
// stored whole by try_store(); a text that outgrows its block moves once to
// a block of its own, so each byte is copied about once. What it hands out
// lives as long as the Blocks.
class TextArena {
 public:
  // REQUIRES: `blocks` outlives the arena.
  TextArena(Blocks& blocks, std::size_t max_text)
      : blocks_(blocks), max_text_(max_text) {}

  // Starts a new text at the end of the last.
  void open() { open_ = cur_; }

  // Appends to the open text; throws std::length_error if it would grow
  // beyond max_text bytes, and std::bad_alloc, leaving the text as it was.
  void append(const char* data, std::size_t n) {
    // size() never exceeds max_text_, so the subtraction cannot wrap.
    if (n > max_text_ - size()) too_long();
    if (n > static_cast<std::size_t>(end_ - cur_)) grow(n);
    if (n != 0) std::memcpy(cur_, data, n);
    cur_ += n;
  }

  // Stores a whole text, if it fits the current block and the limit, and
  // leaves it in `*stored`. REQUIRES: no text is open.
  bool try_store(const char* data, std::size_t n, const char** stored) {
    if (n > max_text_ || n > static_cast<std::size_t>(end_ - cur_)) {
      return false;
    }
    if (n != 0) std::memcpy(cur_, data, n);
    *stored = cur_;
    cur_ += n;
    return true;
  }

  // The longest text that can be stored.
  std::size_t max_text() const { return max_text_; }

  // The open text so far.
  std::size_t size() const { return static_cast<std::size_t>(cur_ - open_); }
  const char* data() const { return open_; }
  char* mutable_data() { return open_; }

  // Forgets the open text; its bytes are reused by the next.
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

// Nodes, handed out from blocks; they live as long as the Blocks.
class NodePool {
 public:
  // How many nodes one block holds.
  static constexpr std::size_t kPerBlock = Blocks::kHugePage / sizeof(Node);

  // REQUIRES: `blocks` outlives the pool.
  explicit NodePool(Blocks& blocks) : blocks_(blocks) {}

  // A new node of `kind` with no sibling, key or child; throws
  // std::bad_alloc.
  Node* make(NodeKind kind) {
    if (cur_ == end_) refill();
    // Begins the node's lifetime in the mapped memory; free at -O2.
    Node* node = new (cur_++) Node;
    node->next = nullptr;
    node->key = nullptr;
    node->first = nullptr;
    node->size = 0;
    node->kind = kind;
    return node;
  }

 private:
  void refill();

  Blocks& blocks_;
  Node* cur_ = nullptr;
  Node* end_ = nullptr;
};

// All the memory of one document. Not movable: the arena and the pool
// refer to the blocks; a Document holds it through a pointer.
struct Storage {
  explicit Storage(std::size_t max_text);
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  Blocks blocks;
  TextArena texts;
  NodePool nodes;
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_ARENA_HPP_
