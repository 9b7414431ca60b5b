// The memory a document lives in: what is not on the hot path, and the
// document that owns it.
#include "timeline/arena.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "failure.hpp"

namespace tagspan::detail {

// Memory for one document comes from a list of large blocks, which the text arena and the node
// pool both draw on and which is freed as a whole when the document goes. Texts stay put once
// sealed, so pointers to them hold. Nodes sit in a single run that is copied to a bigger block as
// it grows, so only their indices survive growth.
Blocks::~Blocks() {
  for (const Block& block : blocks_) delete[] block.base;
}

char* Blocks::get(std::size_t size) {
  if (size >= refuse_from_for_tests) throw std::bad_alloc();
  // Making room first means push_back cannot throw once the block exists, which would leak it.
  blocks_.reserve(blocks_.size() + 1);
  // new[] aligns for any fundamental type, so for a node too.
  static_assert(alignof(Node) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  char* base = new char[size];
  blocks_.push_back({base, size});
  return base;
}

void Blocks::release(const char* base) {
  for (std::size_t i = blocks_.size(); i-- > 0;) {
    if (blocks_[i].base == base) {
      delete[] blocks_[i].base;
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

char* Blocks::grow(char* base, std::size_t size) {
  std::size_t old_size = 0;
  for (const Block& block : blocks_) {
    if (block.base == base) old_size = block.size;
  }
  // Taken before the old block is released, so if this throws the caller's memory is untouched. A
  // null base copies and releases nothing.
  char* fresh = get(size);
  if (old_size != 0) std::memcpy(fresh, base, std::min(old_size, size));
  release(base);
  return fresh;
}

void TextArena::too_long() const {
  throw std::length_error("text of more than " + std::to_string(max_text_) +
                          " bytes");
}

void TextArena::grow(std::size_t n) {
  // The open text's bytes so far, its length's room included.
  auto have = static_cast<std::size_t>(cur_ - open_);
  std::size_t want = std::max(Blocks::kBlockSize, 2 * (have + n));
  char* block = blocks_.get(want);
  // Texts sealed earlier in the old block are not moved, as pointers to them are already handed
  // out.
  if (have != 0) std::memcpy(block, open_, have);
  // A block that held only this text is of no further use.
  if (open_ != nullptr && open_ == block_) blocks_.release(open_);
  block_ = open_ = block;
  cur_ = open_ + have;
  end_ = block + want;
}

NodeIndex NodePool::store_key(std::string_view key) {
  // Rounds up to whole nodes: 17 bytes of prefix and key take two 16-byte nodes.
  std::size_t count =
      (kKeyPrefix + key.size() + sizeof(Node) - 1) / sizeof(Node);
  if (count > capacity_ - used_) grow(count);
  char* record = reinterpret_cast<char*>(base_ + used_);
  std::memcpy(record + kKeyPrefix, key.data(), key.size());
  (void)seal_key(record, static_cast<std::uint32_t>(key.size()));
  auto index = static_cast<NodeIndex>(used_);
  used_ += count;
  return index;
}

void NodePool::grow(std::size_t more) {
  if (more > max_nodes_ - used_) {
    throw Failure(
        "fossil's answer is too large: its tree would take more "
        "than " +
        std::to_string(max_nodes_) +
        " nodes of 16 bytes, which is as many as tagspan can hold");
  }
  std::size_t want = std::max(kPerBlock, capacity_);
  while (want - used_ < more) want *= 2;
  if (capacity_ != 0 && want == capacity_) want *= 2;
  // Doubling stops at the limit; the check above ensures that used_ + more still fits.
  want = std::min(want, std::max(max_nodes_, used_ + more));
  base_ = reinterpret_cast<Node*>(
      blocks_.grow(reinterpret_cast<char*>(base_), want * sizeof(Node)));
  capacity_ = want;
}

// Text lengths are stored in 32 bits, hence the cap.
Storage::Storage(std::size_t max_text, std::size_t max_nodes)
    : texts(blocks, std::min<std::size_t>(max_text, UINT32_MAX)),
      nodes(blocks, std::min(max_nodes, kMaxNodes)) {}

}  // namespace tagspan::detail

namespace tagspan {

// Here, where Storage is complete.
Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
// Frees the tree block by block, without visiting its nodes.
Document::~Document() = default;

}  // namespace tagspan
