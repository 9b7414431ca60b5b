// The searches before the repairs: every byte value, in every lane of a
// vector block and in the tail after the last block.
#include "timeline/repairs.hpp"

#include <gtest/gtest.h>

#include <random>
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

TEST(ControlBytesSearch, FindsEveryForbiddenByteWhereverItStands) {
  // Two whole blocks of 64 and a tail of 3, so each byte is tried in
  // every lane and in the tail, searched for from before it and from it.
  constexpr std::size_t kSize = 131;
  constexpr std::size_t kNone = std::string_view::npos;
  ASSERT_EQ(next_control_byte(AllowedText(kSize), 0), kNone);
  for (unsigned value = 0; value < 256; ++value) {
    auto c = static_cast<unsigned char>(value);
    for (std::size_t at = 0; at < kSize; ++at) {
      std::string text = AllowedText(kSize);
      text[at] = static_cast<char>(c);
      for (std::size_t from : {std::size_t{0}, at / 2, at}) {
        ASSERT_EQ(next_control_byte(text, from), Forbidden(c) ? at : kNone)
            << "byte 0x" << std::hex << value << " at " << std::dec << at
            << " from " << from;
      }
      ASSERT_EQ(next_control_byte(text, at + 1), kNone);
    }
  }
}

TEST(ControlBytesSearch, FindsNoneInATextOfAnyLengthWithoutThem) {
  for (std::size_t size = 0; size <= 200; ++size) {
    EXPECT_EQ(next_control_byte(AllowedText(size), 0), std::string_view::npos)
        << size << " bytes";
  }
}

// The search a byte at a time, the reference for the faster one: where
// the text ends, a backslash or a backslash and u may start an escape.
std::size_t next_surrogate_candidate_by_byte(std::string_view text,
                                             std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\' && (i + 1 == text.size() || text[i + 1] == 'u') &&
        (i + 2 >= text.size() || (text[i + 2] | 0x20) == 'd'))
      return i;
  }
  return std::string_view::npos;
}

// A backslash, u and d or D, cut by a block's end or not, among look-alikes
// (a backslash and u without the d, an uppercase U): both searches find the
// same first place from every start.
TEST(SurrogateSearch, FindsTheSameFirstPlaceAsTheByteByByteSearch) {
  static constexpr char kPieces[][4] = {"\\ud", "\\uD", "\\u", "\\U", "\\",
                                        "u",    "d",    "x",   "\\\\"};
  std::mt19937 random(28);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::size_t size = random() % 300;
    while (text.size() < size) {
      text += random() % 4 == 0 ? kPieces[random() % std::size(kPieces)]
                                : std::string(random() % 40, 'a');
    }
    for (std::size_t from = 0; from <= text.size(); from += 1 + random() % 7) {
      ASSERT_EQ(next_surrogate_candidate(text, from),
                next_surrogate_candidate_by_byte(text, from))
          << "from " << from << " in \"" << text << '"';
    }
  }
}

TEST(SurrogateSearch, FindsAStartInEveryLaneAndTheTail) {
  constexpr std::size_t kSize = 131;
  for (const char* start : {"\\ud", "\\uD"}) {
    for (std::size_t at = 0; at + 3 <= kSize; ++at) {
      std::string text(kSize, 'u');
      text.replace(at, 3, start);
      EXPECT_EQ(next_surrogate_candidate(text, 0), at) << at;
    }
  }
}

}  // namespace
}  // namespace tagspan::detail
