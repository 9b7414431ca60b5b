// The memory a document lives in: what is not on the hot path, and the
// document that owns it.
#include "timeline/arena.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tagspan::detail {

Blocks::~Blocks() {
  for (const Block& block : blocks_) munmap(block.base, block.size);
}

char* Blocks::get(std::size_t size) {
  std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  if (rounded < size) throw std::bad_alloc();
  blocks_.reserve(blocks_.size() + 1);
  // Over-allocate by one huge page to trim to a huge-page boundary.
  std::size_t span = rounded + kHugePage;
  if (span < rounded) throw std::bad_alloc();
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  char* base = static_cast<char*>(raw) + (aligned - start);
  if (aligned != start) munmap(raw, aligned - start);
  std::size_t tail = span - (aligned - start) - rounded;
  if (tail != 0) munmap(base + rounded, tail);
  (void)madvise(base, rounded, MADV_HUGEPAGE);
  blocks_.push_back({base, rounded});
  return base;
}

void Blocks::release(const char* base) {
  for (std::size_t i = blocks_.size(); i-- > 0;) {
    if (blocks_[i].base == base) {
      munmap(blocks_[i].base, blocks_[i].size);
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void TextArena::too_long() const {
  throw std::length_error("text of more than " + std::to_string(max_text_) +
                          " bytes");
}

void TextArena::grow(std::size_t n) {
  std::size_t have = size();
  std::size_t want = std::max(Blocks::kHugePage, 2 * (have + n));
  char* block = blocks_.get(want);
  if (have != 0) std::memcpy(block, open_, have);
  // A block that held only this text is of no further use.
  if (open_ != nullptr && open_ == block_) blocks_.release(open_);
  block_ = open_ = block;
  cur_ = open_ + have;
  end_ = block +
         (want + Blocks::kHugePage - 1) / Blocks::kHugePage * Blocks::kHugePage;
}

void NodePool::refill() {
  cur_ = reinterpret_cast<Node*>(blocks_.get(kPerBlock * sizeof(Node)));
  end_ = cur_ + kPerBlock;
}

Storage::Storage(std::size_t max_text)
    : texts(blocks, std::min<std::size_t>(max_text, UINT32_MAX)),
      nodes(blocks) {}

}  // namespace tagspan::detail

namespace tagspan {

// Here, where Storage is complete.
Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

}  // namespace tagspan
