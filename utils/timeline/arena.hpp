// The memory a document lives in: the texts packed into large blocks, and
// the nodes in one run.
#ifndef TAGSPAN_TIMELINE_ARENA_HPP_
#define TAGSPAN_TIMELINE_ARENA_HPP_

#include <algorithm>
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

// What the texts and the nodes take at least, each time they need more.
inline constexpr std::size_t kBlockSize = std::size_t{2} << 20;

// For tests only: each block of at least this many bytes fails as if memory
// had run out.
inline std::size_t refuse_blocks_from_for_tests = SIZE_MAX;

// A block of `size` bytes, aligned for a node; throws std::bad_alloc.
std::unique_ptr<char[]> new_block(std::size_t size);

// Texts packed end to end, each after its length: open(), append()s, then
// seal(). A text that outgrows its block moves once to a block of its own,
// so each byte is copied about once.
class TextArena {
 public:
  explicit TextArena(std::size_t max_text)
      : max_text_(std::min<std::size_t>(max_text, UINT32_MAX)) {}

  // Starts a new text at the end of the last; throws std::bad_alloc.
  void open() {
    open_ = cur_;
    if (kKeyPrefix > static_cast<std::size_t>(end_ - cur_)) grow(kKeyPrefix);
    cur_ += kKeyPrefix;
  }

  // False beyond max_text bytes; then, or on std::bad_alloc, the text is
  // left as it was.
  [[nodiscard]] bool append(const char* data, std::size_t n) {
    if (n > max_text_ - size()) return false;
    if (n > static_cast<std::size_t>(end_ - cur_)) grow(n);
    if (n != 0) std::memcpy(cur_, data, n);
    cur_ += n;
    return true;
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
  void grow(std::size_t n);

  std::vector<std::unique_ptr<char[]>> blocks_;  // the last is being filled
  char* open_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t max_text_;
};

// The nodes of one document, in one run of memory that moves as it grows:
// hold indices while building, pointers only once it is built.
class NodePool {
 public:
  static constexpr std::size_t kPerBlock = kBlockSize / sizeof(Node);

  explicit NodePool(std::size_t max_nodes)
      : max_nodes_(std::min(max_nodes, kMaxNodes)) {}

  // A node of `kind` with no sibling, key or child; throws Failure beyond
  // max_nodes, std::bad_alloc.
  NodeIndex make(NodeKind kind) {
    if (used_ == capacity_) grow(1);
    // Begins the node's lifetime in the block; it costs only the stores.
    Node* node = new (at(used_)) Node;
    node->first = 0;
    node->next = 0;
    node->key_kind = static_cast<std::uint32_t>(kind);
    return used_++;
  }

  // Stores `key` in as many nodes as it needs; throws as make() does.
  NodeIndex store_key(std::string_view key);

  // Valid until the next make() or store_key().
  Node* at(NodeIndex index) const {
    return reinterpret_cast<Node*>(run_.get()) + index;
  }
  const StoredKey* key_at(NodeIndex index) const {
    return reinterpret_cast<const StoredKey*>(at(index));
  }

 private:
  void grow(std::size_t more);

  std::unique_ptr<char[]> run_;
  NodeIndex used_ = 0;
  std::size_t capacity_ = 0;
  std::size_t max_nodes_;
};

// All the memory of one document.
struct Storage {
  Storage(std::size_t max_text, std::size_t max_nodes)
      : texts(max_text), nodes(max_nodes) {}
  TextArena texts;
  NodePool nodes;
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_ARENA_HPP_
