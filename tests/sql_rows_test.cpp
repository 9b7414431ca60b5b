/*
 * Checks that SqlRows turns a query's line-by-line answer into the tree that to_alist builds from
 * fossil's JSON for the same check-ins. Helpers write the lines, feed them to SqlRows and print
 * the tree, and the tests of stored values compare it with the tree of equivalent JSON. An answer
 * is a "B" line, an "R" line for each check-in and an "E" line. Lines before the "B" go to the
 * fossil_said callback, which gathers them in the shared string said, so said has to be cleared
 * before a read whose lines are checked. The last tests cover answers that stop early or break the
 * form.
 */
#include "timeline/sql_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "failure.hpp"
#include "timeline/reader.hpp"
#include "whole_tree.hpp"

namespace tagspan::detail {
namespace {

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The byte has to be unsigned: a plain char may be negative, and its shift would then index
  // before the digits. 0xE9 gives 14 and 9, so "E9".
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

// The query's line for one check-in; "-" for a user or comment is NULL.
std::string row(std::string_view user, std::string_view comment,
                std::string_view tags, std::string_view time = "1700000000") {
  // The mark keeps NULL apart from an empty text: "-" stands alone for NULL, while "" becomes "="
  // with no digits. A text that is itself a single "-" therefore cannot be written with this
  // helper.
  auto text = [](std::string_view t) {
    std::string field = t == "-" ? "-" : "=";
    if (t != "-") field += hex(t);
    return field;
  };
  // Tags carry no mark, so empty tags leave the line ending in a space. row("u", "c", "t") gives
  // "R 616263 1700000000 =75 =63 74".
  return "R " + hex("abc") + " " + std::string(time) + " " + text(user) + " " +
         text(comment) + " " + hex(tags) + "\n";
}

// What fossil said before the rows, as fossil_said was given it.
std::string said;

void keep_said(std::string_view lines) {
  said += lines;
}

// The tree that `output` becomes (WholeTree's form; empty until the "E"),
// fed whole and fed cut at every byte; `members` are the check-in members
// kept (all when empty).
std::string converted(const std::string& output, bool* whole = nullptr,
                      std::span<const std::string_view> members = {}) {
  ConvertOptions options;
  options.fossil_said = keep_said;
  options.checkin_members = members;
  // Reads the output in two pieces with a fresh reader each time. A cut at output.size() makes the
  // second piece empty, which is the uncut read.
  auto read = [&](std::size_t cut) {
    SqlRows rows(options);
    rows.feed(std::string_view(output).substr(0, cut));
    rows.feed(std::string_view(output).substr(cut));
    rows.end();
    // Each read overwrites the caller's flag, so it ends up with the answer of the last cut. A cut
    // that changed it would also show as a different tree, because an answer that is not whole
    // gives an empty string.
    if (whole != nullptr) *whole = rows.whole();
    if (!rows.whole()) return std::string();
    Document doc = rows.finish();
    return testing_helpers::WholeTree(doc.root());
  };
  said.clear();
  std::string tree = read(output.size());
  std::string said_whole = said;
  for (std::size_t cut = 1; cut < output.size(); ++cut) {
    said.clear();
    EXPECT_EQ(read(cut), tree) << "cut at byte " << cut;
    EXPECT_EQ(said, said_whole) << "cut at byte " << cut;
  }
  // Callers look at said after this returns, so it is set back to what the uncut read passed on,
  // whatever the last cut left there.
  said = said_whole;
  return tree;
}

// The tree the JSON way builds of fossil's `json` answer.
std::string tree_of(std::string_view json,
                    std::span<const std::string_view> members = {}) {
  ConvertOptions options;
  options.checkin_members = members;
  Document doc = to_alist(json, options);
  return testing_helpers::WholeTree(doc.root());
}

std::string one(std::string_view user, std::string_view comment,
                std::string_view tags = "trunk") {
  return converted("B\n" + row(user, comment, tags) + "E\n");
}

// Left open inside the first check-in, so that a test appends the remaining members and closes
// every bracket itself. The uuid and timestamp must stay equal to what row() writes by default, or
// the trees differ for that reason alone.
constexpr std::string_view kHead =
    R"({"payload":{"timeline":[{"uuid":"abc","timestamp":1700000000)";

TEST(SqlRowsTest, TextsAreWrittenAsFossilsJsonWriterWritesTheirBytes) {
  struct Case {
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
    EXPECT_EQ(
        one(c.bytes, "x"),
        tree_of(std::string(kHead) + ",\"user\":\"" + std::string(c.json) +
                R"(","comment":"x","tags":["trunk"]}]}})"))
        << hex(c.bytes);
  }
}

// White space is skipped before a tag but kept after it, so "a ,\t\nb" gives "a " and "b". Empty
// tags are dropped, and when none remain the check-in has no tags member at all, not an empty
// list. A zero byte ends the text.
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
    EXPECT_EQ(one("u", "c", c.tags),
              tree_of(std::string(kHead) + R"(,"user":"u","comment":"c")" +
                      std::string(c.json) + "}]}}"))
        << hex(c.tags);
  }
}

TEST(SqlRowsTest, ANullUserOrCommentHasNoMember) {
  EXPECT_EQ(one("-", "-"),
            tree_of(std::string(kHead) + R"(,"tags":["trunk"]}]}})"));
  EXPECT_EQ(one("", ""),
            tree_of(std::string(kHead) +
                    R"(,"user":"","comment":"","tags":["trunk"]}]}})"));
}

// Only a line that is "B" and nothing else starts the rows: "But not B" is still passed on. "B"
// and "E" may end in CR LF, and blank lines may follow the "E".
TEST(SqlRowsTest, LinesBeforeTheQuerysComeAsTheyAreAndWhiteSpaceMayFollow) {
  bool whole = false;
  std::string tree =
      converted("WARNING: a clone\nBut not B\nB\n" + row("u", "c", "t", "-5") +
                    row("v", "d", "") + "E\n \r\n\t\n",
                &whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(said, "WARNING: a clone\nBut not B\n");
  EXPECT_EQ(
      tree,
      tree_of(
          R"({"payload":{"timeline":[)"
          R"({"uuid":"abc","timestamp":-5,"user":"u","comment":"c","tags":["t"]},)"
          R"({"uuid":"abc","timestamp":1700000000,"user":"v","comment":"d"}]}})"));
  EXPECT_EQ(converted("B\r\nE\r\n", &whole),
            tree_of("{\"payload\":{\"timeline\":[]}}"));
  EXPECT_TRUE(whole);
  // More than the JSON way's 16 KiB of lines before its document.
  std::string lines;
  while (lines.size() <= 20000) lines += "WARNING: a line of fossil's\n";
  // Fed once and not through converted(), which would read these 20,000 bytes again for every
  // place to cut them.
  ConvertOptions options;
  options.fossil_said = keep_said;
  SqlRows rows(options);
  said.clear();
  rows.feed(lines + "B\n" + row("u", "c", "t") + "E\n");
  EXPECT_TRUE(rows.whole());
  EXPECT_EQ(said, lines);
}

// The values stand on both sides of the limits where the stored kind of number can change: 2^63 -
// 1 and 2^63, -2^63 and one below it, 2^64 - 1 and 2^64. WholeTree prints the kinds differently,
// so a right value of the wrong kind fails too.
TEST(SqlRowsTest, TimesAreTheNumbersTheJsonReaderReads) {
  for (std::string_view time :
       {"0", "-0", "1700000000", "-5", "9223372036854775807",
        "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616",
        "123456789012345678901234567890"}) {
    EXPECT_EQ(converted("B\n" + row("u", "c", "t", time) + "E\n"),
              tree_of(R"({"payload":{"timeline":[{"uuid":"abc","timestamp":)" +
                      std::string(time) +
                      R"(,"user":"u","comment":"c","tags":["t"]}]}})"))
        << time;
  }
}

TEST(SqlRowsTest, ACheckinKeepsTheMembersAskedFor) {
  constexpr std::string_view kMembers[] = {"comment", "tags"};
  // The same list goes to both readers, and the row and the JSON both hold a user that was not
  // asked for, so each has to leave it out.
  EXPECT_EQ(converted("B\n" + row("u", "c", "a,b") + "E\n", nullptr, kMembers),
            tree_of(std::string(kHead) +
                        R"(,"user":"u","comment":"c","tags":["a","b"]}]}})",
                    kMembers));
}

// A text as the JSON way made it: fossil's JSON writer's escapes of its
// loose UTF-8 (the rule this reader follows), read by the JSON reader.
std::string as_json_way(std::string_view bytes) {
  static constexpr unsigned char kLeadBits[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
      16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
      0,  1,  2,  3,  4,  5,  6,  7,  0,  1,  2,  3,  0,  1,  0,  0};
  std::string json;
  // Takes units up to 0xFFFF: six characters and the closing zero fit in the eight bytes.
  auto escape = [&json](std::uint32_t unit) {
    char digits[8];
    (void)std::snprintf(digits, sizeof digits, "\\u%04x", unit);
    json += digits;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    auto byte = static_cast<unsigned char>(bytes[i++]);
    if (byte < 0xC0) {
      if (byte < 0x20 || byte == '"' || byte == '\\') {
        escape(byte);
      } else {
        json += static_cast<char>(byte);
      }
      continue;
    }
    if (i == bytes.size() || (bytes[i] & 0xC0) != 0x80) {
      escape(byte);
      continue;
    }
    std::uint32_t code = kLeadBits[byte - 0xC0];
    // Takes every continuation byte that follows, however many the lead byte calls for. E2 82
    // gives 2 * 64 + 2 = 0x82, and a long run wraps around in 32 bits.
    while (i < bytes.size() && (bytes[i] & 0xC0) == 0x80) {
      code = (code << 6) + (bytes[i++] & 0x3F);
    }
    // The signed comparison catches overlong forms and also codes with the top bit set: C3 and
    // five BF bytes give 0xFFFFFFFF, which is -1. The masks catch D800 to DFFF, and FFFE with
    // FFFF.
    if (static_cast<std::int32_t>(code) < 0x80 ||
        (code & 0xFFFFF800) == 0xD800 || (code & 0xFFFFFFFE) == 0xFFFE) {
      code = 0xFFFD;
    }
    if (code <= 0xFFFF) {
      escape(code);
    } else if ((0xD800 | ((code - 0x10000) >> 10)) > 0xFFFF) {
      escape(0xFFFD);
    } else {
      escape(0xD800 | ((code - 0x10000) >> 10));
      escape(0xDC00 | ((code - 0x10000) & 0x3FF));
    }
  }
  return tree_of(std::string(kHead) + R"(,"user":")" + json +
                 R"(","comment":"x","tags":["trunk"]}]}})");
}

TEST(SqlRowsTest, AnyBytesAreStoredAsTheJsonWayStoresThem) {
  // Mostly the bytes that make UTF-8's forms, long and short, broken too.
  constexpr unsigned char kBytes[] = {
      'a',  '"',  '\\', '\n', 0x01, 0x7f, 0x80, 0x8f, 0xbf, 0xc0, 0xc3, 0xdf,
      0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf7, 0xf8, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
  // The fixed seed gives the same 3000 texts, of 0 to 11 bytes, in every run, so a failure can be
  // repeated. kBytes must not gain '-', which row() would write as NULL when it is the whole text,
  // nor a zero byte, which ends a text in SqlRows but not in as_json_way().
  std::mt19937 random(1234);
  for (int n = 0; n < 3000; ++n) {
    std::string bytes;
    std::size_t size = random() % 12;
    for (std::size_t i = 0; i < size; ++i) {
      bytes += static_cast<char>(kBytes[random() % sizeof kBytes]);
    }
    SqlRows rows({});
    rows.feed("B\n" + row(bytes, "x", "trunk") + "E\n");
    Document doc = rows.finish();
    ASSERT_EQ(testing_helpers::WholeTree(doc.root()), as_json_way(bytes))
        << hex(bytes);
  }
}

// Stopping early is no failure by itself: the reader only reports that it is not whole. The last
// answer lacks its tags, but as its line has not ended, the missing part might still have come.
TEST(SqlRowsTest, AnAnswerWithoutItsEndIsNotWhole) {
  bool whole = true;
  converted("B\n" + row("u", "c", "t"), &whole);
  EXPECT_FALSE(whole);
  converted("Error: no such table: event\n", &whole);
  EXPECT_FALSE(whole);
  converted("B\nR 61 12 =61 =61", &whole);  // a last line not ended
  EXPECT_FALSE(whole);
}

// A line that never ended still fails here when what it holds is already wrong, as "1x" is for a
// time. Each case breaks one thing, so the message can be matched to it.
TEST(SqlRowsTest, LinesThatAreNotTheQuerysFail) {
  struct Case {
    std::string output;
    std::string_view what;  // the message's words for what is wrong
  };
  for (const Case& c : {
           Case{"B\nX\n", "a line is neither a check-in nor the end"},
           Case{"B\nR 61 12 =61 =61\n",  // a part missing
                "a check-in has too few parts"},
           Case{"B\nR 61 12 =61 =61 61 61\n",  // one too many
                "a check-in has too many parts"},
           Case{"B\nR 61 1x =61 =61 61\n",  // no number
                "a check-in's time is not a whole number"},
           Case{"B\nR 61 - =61 =61 61\n",  // a sign alone
                "a check-in's time is not a whole number"},
           Case{"B\nR 61 012 =61 =61 61\n",  // a leading zero
                "a check-in's time is not a whole number"},
           Case{"B\nR 61 -01 =61 =61 61\n",  // after a sign too
                "a check-in's time is not a whole number"},
           Case{"B\nR 61  =61 =61 61\n", "a check-in has no time"},
           Case{"B\nR 61 12 61 =61 61\n", "a text has no mark"},
           Case{"B\nR 61 12  =61 61\n", "a text has no mark"},  // empty
           Case{"B\nR 61 12 =6 =61 61\n", "a byte is cut in half"},
           Case{"B\nR 61 12 =6G =61 61\n", "a text is not in hex"},
           Case{"B\nR 61 12 -61 =61 61\n",  // NULL with a value
                "a missing text has a value"},
           Case{"B\nR 61 1x",  // a last line not ended
                "a check-in's time is not a whole number"},
           Case{"B\nXY", "a line is neither a check-in nor the end"},
           Case{"B\nE\n \nnot white space\n",  // after the end
                "text follows the end"},
           Case{"B\nE\n\n"
                R"({"resultCode":"FOSSIL-1103"})",
                "text follows the end"},
       }) {
    SqlRows rows({});
    try {
      rows.feed(c.output);
      // Inside the try as well, because a last line without its line break may be judged only when
      // the output ends.
      rows.end();
      ADD_FAILURE() << "no failure for " << c.output;
    } catch (const Failure& failure) {
      EXPECT_NE(failure.message().find("is not the query's"), std::string::npos)
          << failure.message();
      // The bad line comes right after the "B", except in the two cases that reach the "E": there
      // a blank line follows first, which makes it the fourth.
      std::string line =
          c.output.starts_with("B\nE\n") ? "on line 4" : "on line 2";
      EXPECT_NE(failure.message().find(line), std::string::npos)
          << failure.message();
      // The colon before and " on line" after pin the whole phrase, so a longer message that
      // merely contains these words does not pass.
      EXPECT_NE(failure.message().find(": " + std::string(c.what) + " on line"),
                std::string::npos)
          << failure.message();
    }
  }
}

}  // namespace
}  // namespace tagspan::detail
