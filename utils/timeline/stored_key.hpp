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

// Whether stored `key` is `other`.
inline bool same_key(const StoredKey* key, std::string_view other) {
  return key_bytes(key) == other;
}

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_STORED_KEY_HPP_
