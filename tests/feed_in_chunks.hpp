// A test helper: a document fed to a reader in pieces, as a pipe delivers
// it, so that strings, escapes and keys are split wherever a piece ends.
#ifndef TAGSPAN_TESTS_FEED_IN_CHUNKS_HPP_
#define TAGSPAN_TESTS_FEED_IN_CHUNKS_HPP_

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "timeline.hpp"
#include "timeline/reader.hpp"

namespace tagspan::testing_helpers {

// Feeds all of `json` to `reader`, each piece as long as `next_size()`
// says (at least 1 byte; the last piece may be shorter).
template <typename NextSize>
void FeedInPieces(AlistReader& reader, std::string_view json,
                  NextSize next_size) {
  for (std::size_t at = 0; at < json.size();) {
    std::size_t size = std::max<std::size_t>(1, next_size());
    reader.feed(json.substr(at, size));
    at += size;
  }
}

// Feeds `json` in pieces of `size` bytes.
inline void FeedInChunks(AlistReader& reader, std::string_view json,
                         std::size_t size) {
  FeedInPieces(reader, json, [size] { return size; });
}

// The document `json` makes when fed in pieces of `size` bytes.
inline Document ReadInChunks(std::string_view json, std::size_t size,
                             ConvertOptions options = {}) {
  AlistReader reader(options);
  FeedInChunks(reader, json, size);
  return reader.finish();
}

}  // namespace tagspan::testing_helpers

#endif  // TAGSPAN_TESTS_FEED_IN_CHUNKS_HPP_
