// The search for the raw control bytes that fossil writes: every byte value,
// in every lane of a vector block and in the tail after the last block.
#include "timeline/control_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tagspan::detail {
namespace {

bool Forbidden(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// A text fossil could write, with no byte that needs an escape: indentation,
// line ends, spaces and bytes above ASCII.
std::string AllowedText(std::size_t size) {
  static constexpr char kAllowed[] = {'\t', '\n', '\r',   ' ',    '"',
                                      '\\', 'a',  '\x7f', '\x80', '\xff'};
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = kAllowed[(i * 7) % sizeof kAllowed];
  }
  return text;
}

TEST(ControlBytes, FindsEveryForbiddenByteWhereverItStands) {
  // Two whole blocks of 64 and a tail of 3, so each byte is tried in
  // every lane and in the tail.
  constexpr std::size_t kSize = 131;
  ASSERT_FALSE(has_control_bytes(AllowedText(kSize)));
  for (unsigned value = 0; value < 256; ++value) {
    auto c = static_cast<unsigned char>(value);
    for (std::size_t at = 0; at < kSize; ++at) {
      std::string text = AllowedText(kSize);
      text[at] = static_cast<char>(c);
      ASSERT_EQ(has_control_bytes(text), Forbidden(c))
          << "byte 0x" << std::hex << value << " at " << std::dec << at;
    }
  }
}

TEST(ControlBytes, FindsNoneInATextOfAnyLengthWithoutThem) {
  for (std::size_t size = 0; size <= 200; ++size) {
    EXPECT_FALSE(has_control_bytes(AllowedText(size))) << size << " bytes";
  }
}

}  // namespace
}  // namespace tagspan::detail
