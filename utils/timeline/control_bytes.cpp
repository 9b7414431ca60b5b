// Control characters that fossil writes raw inside its JSON strings, escaped
// on their way to the parser.
#include "timeline/control_bytes.hpp"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tagspan::detail {

namespace {

constexpr std::size_t kEscapeSize = 6;  // \u00XX

bool forbidden(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

constexpr std::size_t kBlock = 64;

using Bytes16 = unsigned char __attribute__((vector_size(16)));

// Whether the kBlock bytes at `p` hold a forbidden byte, 16 at a time.
bool block_has_forbidden(const char* p) {
  Bytes16 found = {};
  for (std::size_t j = 0; j < kBlock; j += sizeof(Bytes16)) {
    Bytes16 c;
    std::memcpy(&c, p + j, sizeof c);
    Bytes16 allowed = (c == '\t') | (c == '\n') | (c == '\r');
    found |= ((c & 0xe0) == 0) & ~allowed;
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &found, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

bool tail_has_forbidden(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (forbidden(static_cast<unsigned char>(p[i]))) return true;
  }
  return false;
}

// Every byte of fossil's answer passes here, so the test runs over vectors,
// where the bytes one by one took 1.3 instructions a byte.
bool has_forbidden(std::string_view text) {
  static const bool wide = can_test_32_bytes();
  return wide ? has_control_bytes_32(text) : has_control_bytes_16(text);
}

}  // namespace

bool can_test_32_bytes() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return true;
#endif
}

bool has_control_bytes_16(std::string_view text) {
  std::size_t i = 0;
  for (; i + kBlock <= text.size(); i += kBlock) {
    if (block_has_forbidden(text.data() + i)) return true;
  }
  return tail_has_forbidden(text.data() + i, text.size() - i);
}

#if defined(__x86_64__)
// Six instructions test 32 bytes: below 0x20, and not the tab, line feed or
// carriage return that a shuffle through a table of them gives back.
__attribute__((target("avx2"))) bool has_control_bytes_32(
    std::string_view text) {
  const __m256i kLast = _mm256_set1_epi8(0x1f);
  // Entry i is i for the three allowed bytes, else a byte no index equals.
  const __m256i kAllowed = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1);
  std::size_t i = 0;
  for (; i + kBlock <= text.size(); i += kBlock) {
    __m256i found = _mm256_setzero_si256();
    for (std::size_t j = 0; j < kBlock; j += 32) {
      __m256i c = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(text.data() + i + j));
      __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(c, kLast), kLast);
      __m256i allowed = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(kAllowed, c), c);
      found = _mm256_or_si256(found, _mm256_andnot_si256(allowed, control));
    }
    if (!_mm256_testz_si256(found, found)) return true;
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
