/*
 * Builds the line protocol that SqlRows reads, a "B" line, one "R" line per check-in and an "E"
 * line, and compares the JSON it appends with text written out by hand. Input that should convert
 * goes through a helper that feeds it once whole and then again split in two at each inner byte,
 * so a test also checks that the parser keeps its state between calls. Malformed rows are fed
 * directly instead, because there the call has to throw a Failure.
 */
#include "timeline/sql_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "failure.hpp"

namespace tagspan::detail {
namespace {

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Taken as unsigned: where char is signed, a byte such as 0xE9 would be negative and the shift
  // would index outside kDigits.
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

// The query's line for one check-in; "-" for a user or comment is NULL.
std::string row(std::string_view user, std::string_view comment,
                std::string_view tags, std::string_view time = "1700000000") {
  // The "=" mark keeps an empty text apart from NULL: "" gives "=" alone, "u" gives "=75", and "-"
  // stays bare.
  auto text = [](std::string_view t) {
    std::string field = t == "-" ? "-" : "=";
    if (t != "-") field += hex(t);
    return field;
  };
  // row("u", "c", "t") gives "R 616263 1700000000 =75 =63 74". Tags carry no mark, so empty tags
  // leave the line ending in a space.
  return "R " + hex("abc") + " " + std::string(time) + " " + text(user) + " " +
         text(comment) + " " + hex(tags) + "\n";
}

// What the rows become, fed whole and fed cut at every byte.
std::string converted(const std::string& output, bool* whole = nullptr) {
  SqlRows rows;
  std::string json;
  rows.feed(output, json);
  for (std::size_t cut = 1; cut < output.size(); ++cut) {
    // A new parser for each cut, since one that has already seen input would carry its state over.
    SqlRows split;
    std::string pieces;
    split.feed(std::string_view(output).substr(0, cut), pieces);
    split.feed(std::string_view(output).substr(cut), pieces);
    EXPECT_EQ(pieces, json) << "cut at byte " << cut;
  }
  // Asked of the parser fed in one piece; the split ones are compared by their JSON alone.
  if (whole != nullptr) *whole = rows.whole();
  return json;
}

std::string one(std::string_view user, std::string_view comment,
                std::string_view tags = "trunk") {
  return converted("B\n" + row(user, comment, tags) + "E\n");
}

// Stops after the timestamp with the check-in still open, so expected texts add their members,
// each led by a comma, and then the closing brackets.
constexpr std::string_view kHead =
    R"({"payload":{"timeline":[{"uuid":"abc","timestamp":1700000000)";

// The odd pairs follow from the arithmetic: F4 90 80 80 holds 0x110000; less 0x10000 that is
// 0x100000, whose bits above the low ten, 0x400, set into D800 give DC00, and the low ten, 0, give
// DC00 again.
TEST(SqlRowsTest, TextsAreWrittenAsFossilsJsonWriterWritesTheirBytes) {
  struct Case {
    // A view with an explicit length can hold a NUL; built from the bare literal it would end
    // there, and the case would test nothing.
    std::string_view bytes;
    std::string_view json;
  } cases[] = {
      {"plain", "plain"},
      {"\"q\" \\", R"(\"q\" \\)"},
      {"\t\n\r\b\f", R"(\t\n\r\b\f)"},
      {"\x1b[0m\x7f", R"(\u001b[0m)"
                      "\x7f"},
      {"\xc3\xa9", R"(\u00e9)"},
      {"\xe9", R"(\u00e9)"},  // a lone lead byte: itself
      {"\xe9"
       "A",
       R"(\u00e9A)"},
      {"\x8f", "\x8f"},                         // a lone continuation: raw
      {"\xe2\x82", R"(\u0082)"},                // cut short: what it holds
      {"\xc0\xaf", R"(\ufffd)"},                // overlong
      {"\xed\xa0\x80", R"(\ufffd)"},            // an encoded surrogate
      {"\xef\xbf\xbe", R"(\ufffd)"},            // U+FFFE
      {"\xf0\x9f\x98\x80", R"(\ud83d\ude00)"},  // beyond U+FFFF: a pair
      {"\xf4\x90\x80\x80", R"(\udc00\udc00)"},  // beyond U+10FFFF
      {"\xf7\xbf\xbf\xbf", R"(\udfbf\udfff)"},
      {"\xfc\x84\x80\x80\x80\x80", R"(\uffc0\udc00)"},
      {"\xfc\x85\x80\x80\x80\x80", R"(\ufffd)"},  // too large for a pair
      {"\xc3\xbf\xbf\xbf\xbf\xbf", R"(\ufffd)"},  // negative as fossil's int
      {std::string_view("ab\0cd", 5), "ab"},      // a C string
  };
  for (const Case& c : cases) {
    EXPECT_EQ(one(c.bytes, "x"),
              std::string(kHead) + ",\"user\":\"" + std::string(c.json) +
                  R"(","comment":"x","tags":["trunk"]}]}})" + "\n")
        << hex(c.bytes);
  }
}

// Blanks after a comma are skipped but one before it stays in the tag ("a "). Empty pieces vanish,
// and if none is left the member goes too. A NUL ends the whole list, not just its tag.
TEST(SqlRowsTest, TagsAreSplitAsFossilSplitsThem) {
  struct Case {
    std::string_view tags;
    std::string_view json;  // the member, or nothing
  } cases[] = {
      {"trunk", R"(,"tags":["trunk"])"},
      {"v1, trunk", R"(,"tags":["v1","trunk"])"},
      {" lead, x,,y", R"(,"tags":["lead","x","y"])"},
      {"a ,\t\nb", R"(,"tags":["a ","b"])"},
      {"", ""},
      {", ,", ""},
      {"\xe9", R"(,"tags":["\u00e9"])"},
      {std::string_view("a\0, b", 5), R"(,"tags":["a"])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(one("u", "c", c.tags), std::string(kHead) +
                                         R"(,"user":"u","comment":"c")" +
                                         std::string(c.json) + "}]}}\n")
        << hex(c.tags);
  }
}

TEST(SqlRowsTest, ANullUserOrCommentHasNoMember) {
  EXPECT_EQ(one("-", "-"), std::string(kHead) + R"(,"tags":["trunk"]}]}})"
                                                "\n");
  EXPECT_EQ(one("", ""), std::string(kHead) +
                             R"(,"user":"","comment":"","tags":["trunk"]}]}})"
                             "\n");
}

TEST(SqlRowsTest, LinesBeforeAndAfterTheQuerysComeAsTheyAre) {
  // Starts as the opposite of what is expected, so the check passes only if the helper has set it.
  bool whole = false;
  std::string json =
      converted("WARNING: a clone\nBut not B\nB\n" + row("u", "c", "t", "-5") +
                    row("v", "d", "") + "E\nafter\n",
                &whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(
      json,
      "WARNING: a clone\nBut not B\n"
      R"({"payload":{"timeline":[)"
      R"({"uuid":"abc","timestamp":-5,"user":"u","comment":"c","tags":["t"]},)"
      R"({"uuid":"abc","timestamp":1700000000,"user":"v","comment":"d"}]}})"
      "\nafter\n");
  // A carriage return before the newline is accepted on the marker lines, and an answer without
  // rows still gives a complete document.
  EXPECT_EQ(converted("B\r\nE\r\n", &whole),
            "{\"payload\":{\"timeline\":[]}}\n");
  EXPECT_TRUE(whole);
}

// Neither a missing "E" nor a missing "B" makes feed throw; whole() is what tells the caller.
TEST(SqlRowsTest, AnAnswerWithoutItsEndIsNotWhole) {
  bool whole = true;
  converted("B\n" + row("u", "c", "t"), &whole);
  EXPECT_FALSE(whole);
  converted("Error: no such table: event\n", &whole);
  EXPECT_FALSE(whole);
}

TEST(SqlRowsTest, LinesThatAreNotTheQuerysFail) {
  for (std::string output : {
           std::string("B\nX\n"),
           std::string("B\nR 61 12 =61 =61\n"),        // a part missing
           std::string("B\nR 61 12 =61 =61 61 61\n"),  // one too many
           std::string("B\nR 61 1x =61 =61 61\n"),     // no number
           std::string("B\nR 61 - =61 =61 61\n"),      // a sign alone
           std::string("B\nR 61 012 =61 =61 61\n"),    // a leading zero
           std::string("B\nR 61 -01 =61 =61 61\n"),    // after a sign too
           std::string("B\nR 61 12 61 =61 61\n"),      // no mark
           std::string("B\nR 61 12 =6 =61 61\n"),      // half a byte
           std::string("B\nR 61 12 =6G =61 61\n"),     // no hex
           std::string("B\nR 61 12 -61 =61 61\n"),     // NULL with a value
       }) {
    SqlRows rows;
    std::string json;
    try {
      rows.feed(output, json);
      // Reached only if feed returned normally. It records the failure without leaving the loop,
      // so the remaining rows are still tried.
      ADD_FAILURE() << "no failure for " << output;
    } catch (const Failure& failure) {
      EXPECT_NE(failure.message().find("is not the query's"), std::string::npos)
          << failure.message();
      EXPECT_NE(failure.message().find("on line 2"), std::string::npos)
          << failure.message();
    }
  }
}

}  // namespace
}  // namespace tagspan::detail
