// libFuzzer entry point: one input through the path of a real run (see
// run_input.hpp), and the same input read whole and in random chunks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../feed_in_chunks.hpp"
#include "../whole_tree.hpp"
#include "run_input.hpp"
#include "timeline.hpp"

namespace {

// What reading comes to: the whole tree and the guard's account, or the
// message of the Failure that ended it.
template <typename Feed>
std::string outcome(const tagspan::ConvertOptions& options, Feed feed) {
  try {
    tagspan::AlistReader reader(options);
    feed(reader);
    tagspan::Document doc = reader.finish();
    return tagspan::testing_helpers::WholeTree(doc.root()) + "\n" +
           std::to_string(doc.failures()) + "\n" + doc.diagnostics();
  } catch (const tagspan::Failure& failure) {
    // How basic_parser names a broken escape, and the byte it names, can
    // depend on where a chunk ended; the kind of failure must not.
    std::string message = failure.message();
    return "Failure: " + message.substr(0, message.find(':'));
  }
}

// Fed whole, the reader takes its fast paths for whole strings and recent
// keys; fed in chunks, the slow ones. Both must build the same tree.
void check_chunking(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  tagspan::ConvertOptions options;
  if ((data[0] & 0x40) != 0) options.max_text = 8;
  std::string_view json(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string whole = outcome(
      options, [&](tagspan::AlistReader& reader) { reader.feed(json); });
  std::uint32_t seed = 2166136261u;
  for (std::uint8_t byte : std::string_view(json).substr(0, 64)) {
    seed = (seed ^ byte) * 16777619u;
  }
  std::string chunked = outcome(options, [&](tagspan::AlistReader& reader) {
    tagspan::testing_helpers::FeedInPieces(reader, json, [&seed] {
      seed = seed * 1103515245u + 12345u;
      return 1 + (seed >> 16) % 17;
    });
  });
  if (whole != chunked) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  run_input(data, size);
  check_chunking(data, size);
  return 0;
}
