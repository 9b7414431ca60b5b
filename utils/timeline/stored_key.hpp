// How a document stores a text and the key of an alist entry: its length in
// 32 bits, then its bytes. Only this file knows; everything else asks it.
#ifndef TAGSPAN_TIMELINE_STORED_KEY_HPP_
#define TAGSPAN_TIMELINE_STORED_KEY_HPP_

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

// Whether stored `key` is `other`; most keys differ in length or first
// byte, which is checked before the bytes are compared.
inline bool same_key(const StoredKey* key, std::string_view other) {
  const auto* raw = reinterpret_cast<const char*>(key);
  std::uint32_t size;
  std::memcpy(&size, raw, sizeof size);
  if (size != other.size()) return false;
  if (size == 0) return true;
  const char* bytes = raw + kKeyPrefix;
  return bytes[0] == other[0] && std::memcmp(bytes, other.data(), size) == 0;
}

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_STORED_KEY_HPP_
