// The memory a document lives in: what is not on the hot path.
#include "timeline/arena.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "failure.hpp"

namespace tagspan::detail {

char* Blocks::get(std::size_t size) {
  if (size >= refuse_from_for_tests) throw std::bad_alloc();
  // new[] aligns for any fundamental type, so for a node too.
  static_assert(alignof(Node) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  blocks_.reserve(blocks_.size() + 1);
  return blocks_.emplace_back(new char[size]).get();
}

void Blocks::release(const char* base) {
  std::erase_if(blocks_,
                [base](const auto& block) { return block.get() == base; });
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
  if (have != 0) std::memcpy(block, open_, have);
  // A block that held only this text is of no further use.
  if (open_ != nullptr && open_ == block_) blocks_.release(open_);
  block_ = open_ = block;
  cur_ = open_ + have;
  end_ = block + want;
}

NodeIndex NodePool::store_key(std::string_view key) {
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
        "fossil's answer is too large: its tree would take more than " +
        std::to_string(max_nodes_) +
        " nodes of 16 bytes, which is as many as tagspan can hold");
  }
  std::size_t want = std::max(kPerBlock, 2 * capacity_);
  while (want - used_ < more) want *= 2;
  want = std::min(want, max_nodes_);
  char* fresh = blocks_.get(want * sizeof(Node));
  if (used_ != 0) std::memcpy(fresh, base_, used_ * sizeof(Node));
  blocks_.release(reinterpret_cast<char*>(base_));
  base_ = reinterpret_cast<Node*>(fresh);
  capacity_ = want;
}

Storage::Storage(std::size_t max_text, std::size_t max_nodes)
    : texts(blocks, std::min<std::size_t>(max_text, UINT32_MAX)),
      nodes(blocks, std::min(max_nodes, kMaxNodes)) {}

}  // namespace tagspan::detail

namespace tagspan {

// Here, where Storage is complete.
Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

}  // namespace tagspan
