#include "timeline.hpp"

#include <gtest/gtest.h>
#include <boost/version.hpp>

#include "expect_failure.hpp"
#include "feed_in_chunks.hpp"
#include "timeline/arena.hpp"
#include "timeline/reader.hpp"
#include "timeline/repairs.hpp"
#include "whole_tree.hpp"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tagspan {
namespace {

using testing_helpers::ChildrenOf;
using testing_helpers::FeedInChunks;
using testing_helpers::ReadInChunks;
using testing_helpers::WholeTree;

std::string Whole(std::string_view json) {
  return WholeTree(to_alist(json).root());
}

TEST(ToAlist, KeepsMembersInDocumentOrderWithDuplicates) {
  EXPECT_EQ(Whole(R"({"b":1,"a":[true,false,null],"b":"x"})"),
            R"({"b": 1, "a": [true, false, null], "b": "x"})");
}

TEST(ToAlist, EmptyObjectAndEmptyArrayBecomeTheSameEmptyList) {
  Document doc = to_alist(R"({"o":{},"a":[]})");
  const Node* o = alist_ref("o", doc.root());
  const Node* a = alist_ref("a", doc.root());
  ASSERT_NE(o, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(kind_of(o), NodeKind::list);
  EXPECT_EQ(kind_of(a), NodeKind::list);
  EXPECT_TRUE(children_of(o).empty());
  EXPECT_EQ(WholeTree(o), WholeTree(a));
}

// Callers walk the tree with standard algorithms as well as range-for.
static_assert(std::forward_iterator<Children::Iterator>);

TEST(ReadInterface, AskedOfTheWrongKindOfNodeGivesNothing) {
  Document doc = to_alist(R"({"t":"x","i":-7,"u":18446744073709551615,)"
                          R"("r":1.5,"l":[1],"n":null})");
  std::vector<const Node*> all = ChildrenOf(doc.root());
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(integer_of(all[1]), -7);
  EXPECT_EQ(unsigned_of(all[2]), 18446744073709551615u);
  EXPECT_EQ(real_of(all[3]), 1.5);
  for (const Node* node : all) {
    SCOPED_TRACE(std::string(key_of(node)));
    if (node != all[0]) {
      EXPECT_EQ(text_of(node), "");
    }
    if (node != all[1]) {
      EXPECT_EQ(integer_of(node), 0);
    }
    if (node != all[2]) {
      EXPECT_EQ(unsigned_of(node), 0u);
    }
    if (node != all[3]) {
      EXPECT_EQ(real_of(node), 0.0);
    }
    if (node != all[4]) {
      EXPECT_TRUE(children_of(node).empty());
    }
    EXPECT_EQ(alist_ref("t", node), nullptr);
  }
  EXPECT_TRUE(children_of(nullptr).empty());
  EXPECT_EQ(key_of(nullptr), "");
  EXPECT_EQ(text_of(nullptr), "");
  EXPECT_EQ(key_of(doc.root()), "");
}

TEST(ToAlist, ReadsNumbersOfEveryKind) {
  EXPECT_EQ(Whole("[0,-7,18446744073709551615,1.5,1e400,1.0,-1e-400,"
                  "123456789012345678901234567890]"),
            "[0, -7, 18446744073709551615u, 1.5, inf, 1.0, -0.0, "
            "1.2345678901234568e+29]");
}

// A real is the double nearest its text, wherever the pipe cuts it: cut
// inside its digits, basic_parser alone reads 20.2222...2 one last digit off.
TEST(AlistReader, ReadsARealTheSameWhereverAChunkEnds) {
  struct Real {
    const char* text;
    double value;
  };
  const Real kReals[] = {
      {"20.222222222222222222222222222222222222", 20.222222222222221},
      {"0.1", 0.1},
      {"-2.5e-3", -0.0025},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"9007199254740993.0", 9007199254740992.0},
      {"1e400", HUGE_VAL},
      {"-1E+400", -HUGE_VAL},
      {"1e-400", 0.0},
      {"-0.0", -0.0},
  };
  for (const Real& real : kReals) {
    std::string json = std::string("[") + real.text + "]";
    for (std::size_t chunk = 1; chunk <= json.size(); ++chunk) {
      Document doc = ReadInChunks(json, chunk);
      const Node* node = ChildrenOf(doc.root()).at(0);
      ASSERT_EQ(kind_of(node), NodeKind::real) << real.text;
      EXPECT_EQ(real_of(node), real.value)
          << real.text << " in chunks of " << chunk;
      EXPECT_EQ(std::signbit(real_of(node)), std::signbit(real.value))
          << real.text << " in chunks of " << chunk;
    }
  }
}

TEST(ToAlist, KeepsBytesThatAreNotUtf8AndEscapedNul) {
  Document doc = to_alist("{\"c\":\"caf\xe9 \\u0000!\"}");
  EXPECT_EQ(text_of(alist_ref("c", doc.root())),
            std::string_view("caf\xe9 \0!", 7));
}

// The parser recurses once per level on the thread's own stack, so nesting
// is limited; members the tool never reads may nest up to the limit.
TEST(ToAlist, ReadsNestingAtItsDepthLimitAndRefusesOneLevelMore) {
  constexpr std::size_t kLimit = 256;
  auto arrays = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  auto objects = [](std::size_t depth) {
    std::string json;
    for (std::size_t i = 0; i < depth; ++i) json += R"({"a":)";
    return json + "1" + std::string(depth, '}');
  };
  for (std::size_t chunk :
       {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    EXPECT_EQ(kind_of(ReadInChunks(arrays(kLimit), chunk).root()),
              NodeKind::list);
    EXPECT_EQ(kind_of(ReadInChunks(objects(kLimit), chunk).root()),
              NodeKind::alist);
    Document beside = ReadInChunks(
        R"({"deep":)" + arrays(kLimit - 1) + R"(,"ok":"yes"})", chunk);
    EXPECT_EQ(text_of(alist_ref("ok", beside.root())), "yes");
    ExpectFailure([&] { ReadInChunks(arrays(kLimit + 1), chunk); },
                  "fossil's answer nests arrays or objects more than 256 "
                  "levels deep at byte 256");
    ExpectFailure([&] { ReadInChunks(objects(kLimit + 1), chunk); },
                  "more than 256 levels deep at byte 1280");
  }
}

// A value takes a node, a key a node for each 16 bytes of it (its length
// and bytes) where it is first met; one node more than the limit allows
// ends the reading, whatever the chunks.
TEST(ToAlist, ReadsATreeOfAsManyNodesAsItsLimitAndNoMore) {
  // The root; "a" (4 + 1 bytes); the list and its two numbers; the key of
  // 17 bytes (4 + 17: two nodes); null; true; "a" again is stored once.
  const std::string json = R"({"a":[1,2],"a key of 17 bytes":null,"a":true})";
  constexpr std::size_t kNodes = 1 + 1 + 3 + 2 + 1 + 1;
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, json.size()}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    ConvertOptions options;
    options.max_nodes = kNodes;
    EXPECT_EQ(WholeTree(ReadInChunks(json, chunk, options).root()),
              R"({"a": [1, 2], "a key of 17 bytes": null, "a": true})");
    options.max_nodes = kNodes - 1;
    ExpectFailure([&] { ReadInChunks(json, chunk, options); },
                  "fossil's answer is too large: its tree would take more "
                  "than 8 nodes of 16 bytes");
  }
}

// The same document, fed whole and in chunks of every small size, including
// strings, escapes and keys split between chunks.
TEST(AlistReader, ChunkBoundariesDoNotChangeTheTree) {
  const std::string json =
      "{\"payload\":{\"timeline\":[{\"user\":\"al\\u00e9x\",\"comment\":"
      "\"line one\\nline \\\"two\\\"\",\"timestamp\":1706710020,"
      "\"tags\":[\"trunk\",\"v1.0\"]}],\"limit\":0}}";
  const std::string whole = Whole(json);
  for (std::size_t chunk = 1; chunk <= 9; ++chunk) {
    EXPECT_EQ(WholeTree(ReadInChunks(json, chunk).root()), whole)
        << "chunk " << chunk;
  }
}

TEST(AlistReader, LongStringSplitAcrossManyChunksIsCopiedWhole) {
  std::string text(3 << 20, 'x');
  for (std::size_t i = 0; i < text.size(); i += 997) text[i] = 'y';
  std::string json = "[\"" + text + "\",\"after\"]";
  Document doc = ReadInChunks(json, 65536);
  std::vector<const Node*> texts = ChildrenOf(doc.root());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(text_of(texts[0]), text);
  EXPECT_EQ(text_of(texts[1]), "after");
}

// Every byte value that is not JSON's own comes through the reader as it
// went in, escaped on the way or not; where in a vector block the search
// finds one is the control-byte search's own test.
TEST(AlistReader, PassesEveryByteValueThrough) {
  for (int c = 0; c < 256; ++c) {
    if (c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\\') continue;
    for (std::size_t at : {0, 70, 140}) {
      std::string text(141, 'x');
      text[at] = static_cast<char>(c);
      Document doc = to_alist("[\"" + text + "\"]");
      ASSERT_EQ(text_of(ChildrenOf(doc.root()).at(0)), text)
          << "byte " << c << " at " << at;
    }
  }
}

// fossil copies control characters other than \b \f \n \r \t into its
// strings raw, though JSON forbids them; they must come out as they went
// in, wherever a chunk ends, and after a backslash that is itself escaped.
TEST(AlistReader, KeepsControlCharactersThatFossilWritesRaw) {
  std::string raw(1, '\0');
  for (char c = 1; c < 0x20; ++c) {
    if (c != '\t' && c != '\n' && c != '\r') raw += c;
  }
  const std::string json =
      "{\"c\":\"red \x1b[31m" + raw + "\\\\" + raw + "\",\"n\":[\"\x1b\"]}";
  const std::string expected = "red \x1b[31m" + raw + "\\" + raw;
  for (std::size_t chunk = 1; chunk <= json.size();
       chunk += chunk < 9 ? 1 : 64) {
    Document doc = ReadInChunks(json, chunk);
    EXPECT_EQ(text_of(alist_ref("c", doc.root())), expected)
        << "chunk " << chunk;
    EXPECT_EQ(WholeTree(alist_ref("n", doc.root())), "[\"\\x1b\"]")
        << "chunk " << chunk;
  }
}

// fossil writes a stored character beyond U+10FFFF as surrogate escapes
// that pair with nothing (F4 90 80 80 as \udc00\udc00); each of those reads
// as U+FFFD, wherever a chunk ends, and pairs read as the character they are.
TEST(AlistReader, ReadsABrokenSurrogateAsTheReplacementCharacter) {
  const std::string kFffd = "\xef\xbf\xbd";
  struct Mended {
    const char* json;  // the text of a string, as fossil escapes it
    std::string text;
  };
  const Mended kCases[] = {
      {R"(\udc00\udc00)", kFffd + kFffd},
      {R"(a\udfbf\udfffb)", "a" + kFffd + kFffd + "b"},
      {R"(\uffc0\udc00)", "\xef\xbf\x80" + kFffd},
      {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
      {R"(\uDBFF\uDFFF)", "\xf4\x8f\xbf\xbf"},
      {R"(\ud800)", kFffd},
      {R"(\uD800x)", kFffd + "x"},
      {R"(\ud800\u0041)", kFffd + "A"},
      {R"(\ud800\ud800\udc00)", kFffd + "\xf0\x90\x80\x80"},
      {R"(\ud800\n)", kFffd + "\n"},
      {R"(\\ud800)", R"(\ud800)"},
      {R"(\\\udc00)", "\\" + kFffd},
      {R"(\\\\udc00)", R"(\\udc00)"},
  };
  for (const Mended& mended : kCases) {
    const std::string json =
        std::string("{\"") + mended.json + "\":[\"" + mended.json + "\"]}";
    for (std::size_t chunk = 1; chunk <= json.size(); ++chunk) {
      Document doc = ReadInChunks(json, chunk);
      ASSERT_NE(doc.root(), nullptr);
      const Node* member = ChildrenOf(doc.root()).at(0);
      EXPECT_EQ(key_of(member), mended.text)
          << mended.json << " in chunks of " << chunk;
      EXPECT_EQ(text_of(ChildrenOf(member).at(0)), mended.text)
          << mended.json << " in chunks of " << chunk;
    }
  }
}

// The search for surrogate escapes goes 64 bytes at a time: one is found
// in every place of a block and in the bytes after the last whole one.
TEST(AlistReader, FindsABrokenSurrogateWhereverItStands) {
  for (std::size_t at :
       {0, 1, 15, 16, 58, 59, 62, 63, 64, 100, 127, 128, 134}) {
    std::string text(140, 'x');
    text.replace(at, 6, "\\udc00");
    std::string expected(140, 'x');
    expected.replace(at, 6, "\xef\xbf\xbd");
    for (std::size_t chunk :
         {std::size_t{7}, std::size_t{64}, text.size() + 4}) {
      Document doc = ReadInChunks("[\"" + text + "\"]", chunk);
      EXPECT_EQ(text_of(ChildrenOf(doc.root()).at(0)), expected)
          << "at " << at << " in chunks of " << chunk;
    }
  }
}

std::string fossil_said;  // what the reader passed on, for the tests below
void Collect(std::string_view lines) {
  fossil_said += lines;
}

// fossil 2.12 writes two lines of warning before the JSON in a repository
// made by "fossil import": they are passed on, and the document after them
// is read as ever, wherever a chunk ends.
TEST(AlistReader, PassesOnTheLinesBeforeTheDocument) {
  const std::string kWarning =
      "WARNING: The repository database has been replaced by a clone.\n"
      "Bisect history and undo have been lost.\n";
  const std::string kDoc = "{\"payload\":{\"timeline\":[]},\"n\":1.5}";
  const std::string whole = Whole(kDoc);
  ConvertOptions options;
  options.fossil_said = Collect;
  for (const std::string& before :
       {kWarning, std::string("x\n"), std::string("a\r\nb\n\n")}) {
    const std::string json = before + kDoc;
    for (std::size_t chunk = 1; chunk <= json.size(); ++chunk) {
      fossil_said.clear();
      EXPECT_EQ(WholeTree(ReadInChunks(json, chunk, options).root()), whole)
          << json << " in chunks of " << chunk;
      EXPECT_EQ(fossil_said, before) << json << " in chunks of " << chunk;
    }
  }
  // Without a place to go, the lines are dropped.
  EXPECT_EQ(WholeTree(to_alist(kWarning + kDoc).root()), whole);
}

// Anything else that is not JSON still fails, and a failure at byte 0
// quotes the start of the answer: its first line, cut short; nothing is
// passed on. Bytes count from the start of the answer, lines included.
TEST(AlistReader, RefusesWhatIsNotLinesThenADocument) {
  const std::string kLong(70, 'w');
  struct Refused {
    std::string json;
    std::string message;
  };
  const Refused kCases[] = {
      {"WARNING: no JSON today\n",
       "not valid JSON: syntax error at byte 0, where it begins \"WARNING: "
       "no JSON today\""},
      {"fossil: unknown command: json\nfossil: use \"help\"\n",
       "syntax error at byte 0, where it begins \"fossil: unknown command: "
       "json...\""},
      {"warning {\"payload\":{}}\n",
       "at byte 0, where it begins \"warning "
       "{\"payload\":{}}\""},
      {kLong + "\n[]",
       "at byte 0, where it begins \"" + kLong.substr(0, 60) + "...\""},
      {std::string(58, 'a') + "\xc3\xa9\xc3\xa9",
       "where it begins \"" + std::string(58, 'a') + "\xc3\xa9...\""},
      {std::string("\0NUL", 4), std::string("begins \"\0NUL\"", 13)},
      {"<html>\n" + std::string(detail::kPreambleLimit, ' ') + "\n{}",
       "at byte 0, where it begins \"<html>...\""},
      {"x\n{\"a\":y}", "not valid JSON: syntax error at byte 7"},
      {" x", "not valid JSON: syntax error at byte 1"},
  };
  ConvertOptions options;
  options.fossil_said = Collect;
  for (const Refused& refused : kCases) {
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{7}, refused.json.size()}) {
      fossil_said.clear();
      ExpectFailure([&] { ReadInChunks(refused.json, chunk, options); },
                    refused.message);
      EXPECT_EQ(fossil_said, refused.json.starts_with("x\n") ? "x\n" : "")
          << refused.json;
    }
  }
}

TEST(AlistReader, ReadsAWordThatIsAWholeDocument) {
  EXPECT_EQ(Whole("true"), "true");
  EXPECT_EQ(Whole("null\n"), "null");
}

TEST(AlistReader, RefusesAControlCharacterThatABackslashEscapes) {
  // Three backslashes: an escaped one, then one that escapes the byte.
  const std::string json = "[\"a\\\\\\\x01\"]";
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, json.size()}) {
    ExpectFailure([&] { ReadInChunks(json, chunk); }, "not valid JSON");
  }
}

struct BadText {
  const char* name;
  std::string json;
  const char* message;
};

void PrintTo(const BadText& bad, std::ostream* os) {
  *os << bad.name;
}

class AlistReaderRejects : public testing::TestWithParam<BadText> {};

TEST_P(AlistReaderRejects, TextThatIsNotOneJsonValue) {
  ExpectFailure([] { to_alist(GetParam().json); }, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlistReaderRejects,
    testing::Values(
        BadText{"empty", "", "no JSON"},
        BadText{"whitespace", " \n\t ", "no JSON"},
        BadText{"not_json", "fossil: unknown command", "not valid JSON"},
        BadText{"truncated_object", R"({"payload":{"timeline":[)", "cut short"},
        BadText{"truncated_string", R"({"payload":"abc)", "cut short"},
        BadText{"two_documents", R"({"a":1} {"b":2})", "more than one"},
        // A broken surrogate is mended only inside a string.
        BadText{"surrogate_outside_a_string", R"([\udc00])",
                "not valid JSON: syntax error at byte 1"},
        BadText{"surrogate_without_its_digits", R"(["\ud80"])",
                "not valid JSON"},
        BadText{"surrogate_with_a_control_byte_for_a_digit",
                "[\"\\ud\x18"
                "00\"]",
                "not valid JSON"},
        BadText{"after_a_mended_surrogate", R"(["\udc00",x])",
                "not valid JSON: syntax error at byte 10"},
        BadText{"trailing_comma", R"([1,])", "not valid JSON"},
        // Where reading stopped counts fossil's bytes, not the escapes that
        // stand in for its raw control characters.
        BadText{"after_raw_control_characters", "[\"\x01\x02\",x]",
                "not valid JSON: syntax error at byte 6"},
        BadText{"control_character_outside_a_string", "[1,\x01]",
                "not valid JSON: syntax error at byte 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Boost.JSON 1.81 keeps an exponent in 32 bits (no fossil writes more);
// 1.83 reads any.
TEST(AlistReader, AnExponentBeyond32Bits) {
  const std::string json = R"({"a":1,"n":1e9999999999})";
#if BOOST_VERSION < 108300
  ExpectFailure([&] { to_alist(json); },
                "fossil's answer holds a number whose exponent is beyond "
                "2147483647, which the JSON reader cannot read at byte 22");
#else
  Document doc = to_alist(json);
  EXPECT_TRUE(std::isinf(real_of(alist_ref("n", doc.root()))));
#endif
}

struct Lookup {
  const char* key;
  const char* found;  // the whole value; "(absent)" when nothing is found
  bool there;
};

void PrintTo(const Lookup& lookup, std::ostream* os) {
  *os << '"' << lookup.key << '"';
}

class AlistRef : public testing::TestWithParam<Lookup> {};

TEST_P(AlistRef, FindsTheFirstExactKey) {
  Document doc =
      to_alist(R"({"user":"first","user":"second","User":"upper","list":[1,2],)"
               R"("none":{},"off":false,"nil":null})");
  const Node* found = alist_ref(GetParam().key, doc.root());
  EXPECT_EQ(WholeTree(found), GetParam().found);
  EXPECT_EQ(is_there(found), GetParam().there);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlistRef,
                         testing::Values(Lookup{"user", R"("first")", true},
                                         Lookup{"User", R"("upper")", true},
                                         Lookup{"USER", "(absent)", false},
                                         Lookup{"user ", "(absent)", false},
                                         Lookup{"list", "[1, 2]", true},
                                         Lookup{"none", "[]", true},
                                         Lookup{"off", "false", false},
                                         Lookup{"nil", "null", true},
                                         Lookup{"", "(absent)", false}));

TEST(AlistRef, AbsentAndNonAlistsYieldAbsent) {
  Document doc = to_alist(R"([{"a":1}])");
  EXPECT_EQ(alist_ref("a", nullptr), nullptr);
  EXPECT_EQ(alist_ref("a", doc.root()), nullptr);  // a plain list
  EXPECT_EQ(alist_ref("timeline", alist_ref("payload", doc.root())), nullptr);
}

// The guard: a text that cannot be stored becomes the empty value, the
// diagnostic names the path to it, and the conversion goes on.
TEST(ToAlistGuard, ReplacesAFailedTextAndGoesOn) {
  ConvertOptions tight;
  tight.max_text = 16;
  Document doc =
      to_alist(R"({"payload":{"timeline":[{"user":"bob"},)"
               R"({"comment":"far too long for the limit","user":"eve"}]}})",
               tight);
  EXPECT_EQ(doc.failures(), 1u);
  std::vector<const Node*> checkins =
      ChildrenOf(alist_ref("timeline", alist_ref("payload", doc.root())));
  ASSERT_EQ(checkins.size(), 2u);
  const Node* second = checkins[1];
  const Node* comment = alist_ref("comment", second);
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(kind_of(comment), NodeKind::empty);
  EXPECT_TRUE(is_there(comment));
  EXPECT_EQ(text_of(alist_ref("user", second)), "eve");
  EXPECT_EQ(doc.diagnostics(),
            "to_alist: could not convert the text (text of more than 16 "
            "bytes); it is now the empty value\n"
            "  in to_alist(document)\n"
            "  in to_alist(member \"payload\")\n"
            "  in to_alist(member \"timeline\")\n"
            "  in to_alist(element 1)\n"
            "  in to_alist(member \"comment\")\n"
            "  node: \"far too long for the limit\" (26 bytes)\n");
}

// Only a text beyond the limit is the fault of one value; memory that runs
// out, wherever it does, ends the reading, to end the run.
TEST(ToAlistGuard, RunningOutOfMemoryInATextIsNotCaught) {
  const std::string json = R"({"user":"bob","comment":")" +
                           std::string(std::size_t{8} << 20, 'c') +
                           R"(","after":"x"})";
  struct FailLargeBlocks {
    FailLargeBlocks() {
      detail::refuse_blocks_from_for_tests = std::size_t{8} << 20;
    }
    ~FailLargeBlocks() { detail::refuse_blocks_from_for_tests = SIZE_MAX; }
  } fail;
  for (std::size_t chunk : {json.size(), std::size_t{1} << 20}) {
    EXPECT_THROW(ReadInChunks(json, chunk), std::bad_alloc)
        << "chunk " << chunk;
  }
}

// A key's stored length does not count against the limit on its bytes.
TEST(ToAlistGuard, KeepsAKeyAtTheTextLimitAndNoLonger) {
  ConvertOptions tight;
  tight.max_text = 8;
  const std::string json = R"({"12345678":1,"123456789":2})";
  for (std::size_t chunk : {std::size_t{1}, json.size()}) {
    Document doc = ReadInChunks(json, chunk, tight);
    EXPECT_EQ(doc.failures(), 1u) << "chunk " << chunk;
    EXPECT_EQ(WholeTree(doc.root()), R"({"12345678": 1, (empty)})")
        << "chunk " << chunk;
  }
}

TEST(ToAlistGuard, AFailedKeyDropsItsWholeMemberButNotItsSiblings) {
  ConvertOptions tight;
  tight.max_text = 8;
  Document doc = to_alist(
      R"({"a":1,"a key that is too long":{"x":["deep",{"y":2}]},"b":3})",
      tight);
  EXPECT_EQ(doc.failures(), 1u);
  EXPECT_EQ(WholeTree(doc.root()), R"({"a": 1, (empty), "b": 3})");
  EXPECT_NE(doc.diagnostics().find("in to_alist(member 1)"), std::string::npos);
}

// A run stores of each check-in only the members it reads.
constexpr std::string_view kAsked[] = {"user", "tags"};

ConvertOptions Asking(std::size_t max_text = UINT32_MAX) {
  ConvertOptions options;
  options.max_text = max_text;
  options.checkin_members = kAsked;
  return options;
}

TEST(CheckinMembers, OnlyTheAskedMembersOfCheckinsAreStored) {
  const std::string json =
      R"({"uuid":"top","payload":{"uuid":"p","timeline":[)"
      R"({"type":"checkin","user":"bob","parents":["a",{"b":[1]}],)"
      R"("user":"second","tags":["trunk"],"isLeaf":true},)"
      R"({"uuid":"x","n":1.5},{},["not","a","check-in"]]},)"
      R"("payload":{"timeline":[{"uuid":"y"}]}})";
  // Outside the check-ins of the first payload's timeline, nothing goes;
  // duplicates stay, so the first still wins; a check-in whose members all
  // went stays an alist, and an empty one is still the empty list.
  const char* expected =
      R"({"uuid": "top", "payload": {"uuid": "p", "timeline": [)"
      R"({"user": "bob", "user": "second", "tags": ["trunk"]}, {}, [], )"
      R"(["not", "a", "check-in"]]}, "payload": {"timeline": [{}]}})";
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, json.size()}) {
    Document doc = ReadInChunks(json, chunk, Asking());
    EXPECT_EQ(WholeTree(doc.root()), expected) << "chunk " << chunk;
    const Node* first = ChildrenOf(timeline_of(doc)).at(0);
    EXPECT_EQ(text_of(alist_ref("user", first)), "bob");
    EXPECT_EQ(alist_ref("uuid", first), nullptr);
    EXPECT_EQ(doc.failures(), 0u);
  }
  // The same text read whole keeps everything.
  EXPECT_NE(Whole(json).find(R"("isLeaf": true)"), std::string::npos);
}

struct PassedOver {
  const char* name;
  std::string json;  // one check-in, in a timeline
};

void PrintTo(const PassedOver& passed, std::ostream* os) {
  *os << passed.name;
}

class CheckinMembersGuard : public testing::TestWithParam<PassedOver> {};

// What could not be read in a member that is not stored is still counted and
// described, word for word, as when everything is stored.
TEST_P(CheckinMembersGuard, CountsAndDescribesWhatCouldNotBeRead) {
  const std::string json =
      R"({"payload":{"timeline":[{"user":"bob"},)" + GetParam().json + "]}}";
  Document all = to_alist(json, [] {
    ConvertOptions tight;
    tight.max_text = 12;
    return tight;
  }());
  ASSERT_GT(all.failures(), 0u);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, json.size()}) {
    Document some = ReadInChunks(json, chunk, Asking(12));
    EXPECT_EQ(some.failures(), all.failures()) << "chunk " << chunk;
    EXPECT_EQ(some.diagnostics(), all.diagnostics()) << "chunk " << chunk;
    const Node* second = ChildrenOf(timeline_of(some)).at(1);
    EXPECT_EQ(text_of(alist_ref("user", second)), "eve") << "chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckinMembersGuard,
    testing::Values(
        PassedOver{"long_text",
                   R"({"uuid":"much too long for it","user":"eve"})"},
        PassedOver{"long_text_in_a_list",
                   R"({"parents":["ok","much too long for it"],"user":"eve"})"},
        PassedOver{
            "long_key_in_an_object",
            R"({"x":[{"a":1,"much too long for it":[2]}],"user":"eve"})"},
        PassedOver{
            "long_key_of_a_member",
            R"({"type":"c","much too long for it":{"x":1},"user":"eve"})"},
        PassedOver{
            "long_text_of_an_asked_member_after_others",
            R"({"uuid":"u","user":"eve","tags":["much too long for it"]})"},
        PassedOver{
            "several",
            R"({"uuid":"much too long for it","n":1,"user":"eve",)"
            R"("parents":["much too long for it",{"much too long for it":"x"}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimelineOf, ReturnsTheCheckinList) {
  Document doc =
      to_alist(R"({"other":1,"payload":{"limit":0,"timeline":[{"user":"a"}]},)"
               R"("payload":{"timeline":[]}})");
  const Node* checkins = timeline_of(doc);
  ASSERT_NE(checkins, nullptr);
  EXPECT_EQ(WholeTree(checkins), R"([{"user": "a"}])");
}

TEST(TimelineOf, AnEmptyObjectIsAnEmptyTimeline) {
  Document doc = to_alist(R"({"payload":{"timeline":{}}})");
  EXPECT_TRUE(children_of(timeline_of(doc)).empty());
}

class TimelineOfRejects : public testing::TestWithParam<BadText> {};

TEST_P(TimelineOfRejects, AnswersWithoutACheckinList) {
  Document doc = to_alist(GetParam().json);
  ExpectFailure(
      [&] {
        timeline_of(doc, {port::ExitStatus::Kind::exited, 1});
      },
      GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineOfRejects,
    testing::Values(
        BadText{"fossil_error",
                R"({"resultCode":"FOSSIL-3000","resultText":"usage"})",
                "fossil answered with an error: FOSSIL-3000: usage (it "
                "exited with status 1)"},
        BadText{"no_payload", R"({"timeline":[]})", "no \"payload\""},
        BadText{"payload_false", R"({"payload":false})", "no \"payload\""},
        BadText{"no_timeline", R"({"payload":{"limit":0}})", "no \"timeline\""},
        BadText{"timeline_null", R"({"payload":{"timeline":null}})",
                "is not a list but null"},
        BadText{"timeline_object",
                R"({"payload":{"timeline":{"a":{"tags":["trunk"]}}}})",
                "is not a list"},
        BadText{"top_level_array", "[1,2]", "no \"payload\""},
        BadText{"top_level_string", R"("payload")", "no \"payload\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrintedForm, ShortensLongTextsAndLists) {
  std::string json = "[\"" + std::string(100, 'x') + "\"";
  for (int i = 0; i < 100; ++i) json += ",1234";
  std::string printed = printed_form(to_alist(json + "]").root());
  EXPECT_EQ(printed.substr(0, 68), "[\"" + std::string(60, 'x') + "...\", ");
  EXPECT_LT(printed.size(), 220u);
  EXPECT_EQ(printed.substr(printed.size() - 3), "...");
}

struct Ending {
  const char* name;
  void (*raise)();
  const char* message;
};

void PrintTo(const Ending& ending, std::ostream* os) {
  *os << ending.name;
}

class MessageFor : public testing::TestWithParam<Ending> {};

TEST_P(MessageFor, EveryExceptionGetsAMessageForTheUser) {
  try {
    GetParam().raise();
    FAIL() << "nothing thrown";
  } catch (const std::exception& error) {
    EXPECT_EQ(message_for(error), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageFor,
    testing::Values(
        Ending{"failure", [] { throw Failure("fossil printed no JSON"); },
               "fossil printed no JSON"},
        Ending{"out_of_memory", [] { throw std::bad_alloc(); },
               "out of memory; free some memory, or raise the limit on it "
               "(ulimit -v), and run tagspan again"},
        Ending{"anything_else", [] { throw std::length_error("basic_string"); },
               "internal error (basic_string); please report it with the "
               "command that led to it"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tagspan
