// The memory a document lives in: what is not on the hot path.
#include "timeline/arena.hpp"

#include <algorithm>
#include <string>

#include "failure.hpp"

namespace tagspan::detail {

std::unique_ptr<char[]> new_block(std::size_t size) {
  if (size >= refuse_blocks_from_for_tests) throw std::bad_alloc();
  // new[] aligns for any fundamental type, so for a node too; and, unlike
  // make_unique, leaves the bytes untouched, so unused pages cost nothing.
  static_assert(alignof(Node) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  return std::unique_ptr<char[]>(new char[size]);
}

void TextArena::grow(std::size_t n) {
  // The open text's bytes so far, its length's room included.
  auto have = static_cast<std::size_t>(cur_ - open_);
  std::size_t want = std::max(kBlockSize, 2 * (have + n));
  std::unique_ptr<char[]> block = new_block(want);
  if (have != 0) std::memcpy(block.get(), open_, have);
  if (!blocks_.empty() && open_ == blocks_.back().get()) {
    blocks_.back() = std::move(block);  // it held only this text
  } else {
    blocks_.push_back(std::move(block));
  }
  open_ = blocks_.back().get();
  cur_ = open_ + have;
  end_ = open_ + want;
}

NodeIndex NodePool::store_key(std::string_view key) {
  std::size_t count =
      (kKeyPrefix + key.size() + sizeof(Node) - 1) / sizeof(Node);
  if (count > capacity_ - used_) grow(count);
  char* record = reinterpret_cast<char*>(at(used_));
  std::memcpy(record + kKeyPrefix, key.data(), key.size());
  (void)seal_key(record, static_cast<std::uint32_t>(key.size()));
  NodeIndex index = used_;
  used_ += static_cast<NodeIndex>(count);
  return index;
}

void NodePool::grow(std::size_t more) {
  if (more > max_nodes_ - used_) {
    throw Failure(
        "fossil's answer is too large: its tree would take more than " +
        std::to_string(max_nodes_) +
        " nodes of 16 bytes, which is as many as tagspan can hold");
  }
  std::size_t want = std::max(kPerBlock, 2 * capacity_);
  while (want - used_ < more) want *= 2;
  want = std::min(want, max_nodes_);
  std::unique_ptr<char[]> fresh = new_block(want * sizeof(Node));
  if (used_ != 0) std::memcpy(fresh.get(), run_.get(), used_ * sizeof(Node));
  run_ = std::move(fresh);
  capacity_ = want;
}

}  // namespace tagspan::detail

namespace tagspan {

// Here, where Storage is complete.
Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
// Frees the tree block by block, without visiting its nodes.
Document::~Document() = default;

}  // namespace tagspan
