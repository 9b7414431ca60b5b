// Control characters that fossil writes raw inside its JSON strings, escaped
// on their way to the parser.
#include "timeline/control_bytes.hpp"

#include <cstdint>
#include <cstring>

namespace tagspan::detail {

namespace {

constexpr std::size_t kEscapeSize = 6;  // \u00XX

bool forbidden(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Whether the kBlock bytes at `p` hold a forbidden byte, `Bytes` at a time.
// Inlined into each caller, so it takes the caller's instruction set.
constexpr std::size_t kBlock = 64;

template <class Bytes>
[[gnu::always_inline]] inline bool block_has_forbidden(const char* p) {
  Bytes found = {};
  for (std::size_t j = 0; j < kBlock; j += sizeof(Bytes)) {
    Bytes c;
    std::memcpy(&c, p + j, sizeof c);
    Bytes allowed = (c == '\t') | (c == '\n') | (c == '\r');
    found |= ((c & 0xe0) == 0) & ~allowed;
  }
  std::uint64_t words[sizeof(Bytes) / 8];
  std::memcpy(words, &found, sizeof words);
  std::uint64_t any = 0;
  for (std::uint64_t word : words) any |= word;
  return any != 0;
}

bool tail_has_forbidden(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (forbidden(static_cast<unsigned char>(p[i]))) return true;
  }
  return false;
}

using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Bytes32 = unsigned char __attribute__((vector_size(32)));

// Every byte of fossil's answer passes here, so the test runs over vectors,
// where the bytes one by one took 1.3 instructions a byte.
bool has_forbidden(std::string_view text) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return has_control_bytes_32(text);
#endif
  return has_control_bytes_16(text);
}

}  // namespace

bool has_control_bytes_16(std::string_view text) {
  std::size_t i = 0;
  for (; i + kBlock <= text.size(); i += kBlock) {
    if (block_has_forbidden<Bytes16>(text.data() + i)) return true;
  }
  return tail_has_forbidden(text.data() + i, text.size() - i);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool has_control_bytes_32(
    std::string_view text) {
  std::size_t i = 0;
  for (; i + kBlock <= text.size(); i += kBlock) {
    if (block_has_forbidden<Bytes32>(text.data() + i)) return true;
  }
  return tail_has_forbidden(text.data() + i, text.size() - i);
}
#else
bool has_control_bytes_32(std::string_view text) {
  return has_control_bytes_16(text);
}
#endif

namespace {

// The run of backslashes that ends `text`, added to `before` if it is all
// backslashes.
std::size_t trailing_backslashes(std::string_view text, std::size_t before) {
  std::size_t last = text.find_last_not_of('\\');
  if (last == std::string_view::npos) return before + text.size();
  return text.size() - 1 - last;
}

}  // namespace

std::string_view ControlBytes::escape(std::string_view chunk) {
  positions_.clear();
  if (!has_forbidden(chunk)) {
    backslashes_ = trailing_backslashes(chunk, backslashes_);
    return chunk;
  }
  escaped_.clear();
  escaped_.reserve(chunk.size() + kEscapeSize * 8);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    auto c = static_cast<unsigned char>(chunk[i]);
    if (c == '\\') {
      ++backslashes_;
    } else {
      bool escaped_by_backslash = backslashes_ % 2 == 1;
      backslashes_ = 0;
      if (forbidden(c) && !escaped_by_backslash) {
        positions_.push_back(i);
        const char escape[kEscapeSize] = {'\\', 'u',          '0',
                                          '0',  kHex[c >> 4], kHex[c & 0xf]};
        escaped_.append(escape, kEscapeSize);
        continue;
      }
    }
    escaped_ += chunk[i];
  }
  return escaped_;
}

std::size_t ControlBytes::original_offset(std::size_t at) const {
  // Escape k starts at its byte's position plus the 5 bytes each earlier
  // escape added.
  std::size_t added = 0;
  for (std::size_t position : positions_) {
    std::size_t start = position + added;
    if (at < start) break;
    if (at < start + kEscapeSize) return position;
    added += kEscapeSize - 1;
  }
  return at - added;
}

}  // namespace tagspan::detail
