// How a document stores a text and the key of an alist entry: its length in
// 32 bits, then its bytes. Only this file knows; everything else asks it.
#ifndef TAGSPAN_TIMELINE_STORED_KEY_HPP_
#define TAGSPAN_TIMELINE_STORED_KEY_HPP_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tagspan::detail {

// A text or key as stored: its length, then its bytes; opaque outside here.
struct StoredKey;

// Bytes that precede the bytes of a text or key in storage.
inline constexpr std::size_t kKeyPrefix = sizeof(std::uint32_t);

// REQUIRES: `stored` starts with kKeyPrefix bytes reserved for the length,
// followed by `size` key bytes.
inline const StoredKey* seal_key(char* stored, std::uint32_t size) {
  std::memcpy(stored, &size, sizeof size);
  return reinterpret_cast<const StoredKey*>(stored);
}

// The bytes of a stored text or key.
inline std::string_view key_bytes(const StoredKey* key) {
  const auto* raw = reinterpret_cast<const char*>(key);
  std::uint32_t size;
  std::memcpy(&size, raw, sizeof size);
  return {raw + kKeyPrefix, size};
}

// Whether the first and the last sizeof(Word) of the `n` bytes at `a` and
// `b` agree: for `n` from sizeof(Word) to twice that, whether all of them
// do.
template <class Word>
inline bool same_ends(const char* a, const char* b, std::size_t n) {
  Word x[2], y[2];
  std::memcpy(&x[0], a, sizeof(Word));
  std::memcpy(&x[1], a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&y[0], b, sizeof(Word));
  std::memcpy(&y[1], b + n - sizeof(Word), sizeof(Word));
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// Whether the `n` bytes at `a` and `b` are the same. Keys are short, and a
// call to memcmp for each costs more than the compare: up to 16 bytes are
// compared as two overlapping words.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    return n <= 16 ? same_ends<std::uint64_t>(a, b, n)
                   : std::memcmp(a, b, n) == 0;
  }
  if (n >= 4) return same_ends<std::uint32_t>(a, b, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether stored `key` is `other`.
inline bool same_key(const StoredKey* key, std::string_view other) {
  const auto* raw = reinterpret_cast<const char*>(key);
  std::uint32_t size;
  std::memcpy(&size, raw, sizeof size);
  return size == other.size() &&
         same_bytes(raw + kKeyPrefix, other.data(), size);
}

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_STORED_KEY_HPP_
