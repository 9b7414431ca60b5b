/*
 * Checks which known names are offered for a mistyped one, and how two names that look the same
 * are told apart in words. Both are table-driven: each row becomes one test, and the expected
 * value is compared whole, so the order of the suggestions and the exact wording count. The rows
 * on other Unicode forms and on look-alikes share one row type and one checking function, and
 * differ only in the phrase they expect. One further test measures very long names, which are
 * built at run time.
 */
#include "history/close_names.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tagspan {
namespace {

struct CloseCase {
  const char* name;
  const char* given;
  // These views don't own their text. In the table they point at string literals, which outlive
  // every copy of the row that GoogleTest keeps.
  std::vector<std::string_view> candidates;
  // In the order expected back: for "v1.x", candidates given as v1.1, v1.0 must return as v1.0,
  // v1.1. Empty when nothing may be offered.
  std::vector<std::string_view> closest;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CloseCase. This table has no name generator and its tests are only numbered, so this output is
// what identifies a failing row.
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name << ": '" << c.given << "'";
}

class CloseNames : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseNames, OffersOnlyTheNearestFewWithinReach) {
  const CloseCase& c = GetParam();
  EXPECT_EQ(close_names(c.given, c.candidates), c.closest);
}

// Worked distances: "relase-1" becomes "release-2" by inserting e and replacing 1, two edits that
// eight characters allow, while "v1." needs two insertions to reach "v1.10", too many for three
// characters. "grusse" is three edits from "grüße" (ü to u, ß to s, one more s), but "grüße!" is
// one. For "ab\xff" both candidates are one replacement away and sort by byte, c (0x63) before
// 0xfe.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloseNames,
    testing::Values(
        CloseCase{"one_insertion", "trunkk", {"trunk", "feature"}, {"trunk"}},
        CloseCase{"one_deletion", "tunk", {"trunk", "feature"}, {"trunk"}},
        CloseCase{"one_replacement", "v1.O", {"v1.0", "v2.5"}, {"v1.0"}},
        CloseCase{"a_swap_is_one_edit", "fetaure", {"feature"}, {"feature"}},
        CloseCase{"two_edits_on_a_long_name",
                  "relase-1",
                  {"release-2"},
                  {"release-2"}},
        CloseCase{
            "two_edits_are_too_many_for_a_short_name", "v1.", {"v1.10"}, {}},
        CloseCase{"three_edits_are_too_many", "featur-x", {"feature-xyz"}, {}},
        CloseCase{"case_only_however_long", "TRUNK", {"trunk"}, {"trunk"}},
        CloseCase{"case_only_outside_ascii", "ÜBER", {"über"}, {"über"}},
        CloseCase{"case_is_free_within_edits", "Trunkk", {"trunk"}, {"trunk"}},
        CloseCase{
            "case_only_beats_an_edit", "Trunk", {"trunc", "trunk"}, {"trunk"}},
        CloseCase{"one_edit_beats_two",
                  "release",
                  {"releases", "relapse1"},
                  {"releases"}},
        CloseCase{"a_character_is_one_edit_not_its_bytes",
                  "grüße",
                  {"grüße!", "grusse"},
                  {"grüße!"}},
        CloseCase{"equally_close_names_sorted",
                  "v1.x",
                  {"v1.1", "v1.0"},
                  {"v1.0", "v1.1"}},
        CloseCase{"three_equally_close_are_all_named",
                  "v1.x",
                  {"v1.2", "v1.1", "v1.0"},
                  {"v1.0", "v1.1", "v1.2"}},
        CloseCase{"more_than_three_equally_close_name_none",
                  "v1.x",
                  {"v1.3", "v1.2", "v1.1", "v1.0"},
                  {}},
        CloseCase{
            "repeats_count_once", "trunkk", {"trunk", "trunk"}, {"trunk"}},
        CloseCase{"the_name_itself_is_no_suggestion",
                  "trunk",
                  {"trunk", "Trunk"},
                  {"Trunk"}},
        CloseCase{
            "one_character_is_only_matched_by_case", "x", {"y", "X"}, {"X"}},
        CloseCase{"nothing_is_close_to_the_empty_name", "", {"a", "v1"}, {}},
        CloseCase{"bytes_that_are_not_utf8_are_characters",
                  "ab\xff",
                  {"ab\xfe", "abc"},
                  {"abc", "ab\xfe"}},
        CloseCase{"no_candidates", "trunk", {}, {}},
        CloseCase{"composed_for_decomposed",
                  "cafe\u0301",
                  {"caf\u00e9", "cafe"},
                  {"caf\u00e9"}},
        CloseCase{"decomposed_for_composed_on_a_short_name",
                  "caf\u00e9",
                  {"cafe\u0301", "cafx"},
                  {"cafe\u0301"}},
        CloseCase{"another_form_and_case_beats_an_edit",
                  "CAFE\u0301",
                  {"caf\u00e9", "cafe\u0301s"},
                  {"caf\u00e9"}},
        CloseCase{"compatibility_forms_are_not_the_same_text",
                  "\ufb01x",
                  {"fix"},
                  {}}));

// A repository's names can be of any length: a long one is still weighed
// edit by edit, the nearest found, the ones out of reach not offered.
TEST(CloseNames, WeighsNamesOfAnyLength) {
  // A full table of edit distances for two such names would hold about 40 billion cells, so this
  // test also depends on a search that avoids filling it.
  const std::string given(200000, 'a');
  std::string one_off = given;
  one_off[100000] = 'b';
  std::string two_off = one_off;
  two_off[7] = 'c';
  std::string three_off = two_off;
  three_off.push_back('d');
  // The nearest name stands second in the list, so returning the first one within reach would fail
  // here.
  EXPECT_EQ(close_names(given, std::vector<std::string_view>{two_off, one_off,
                                                             three_off}),
            std::vector<std::string_view>{one_off});
  // Asked alone, because above a nearer name would have hidden it anyway: three edits stay out of
  // reach even for 200000 characters.
  EXPECT_EQ(close_names(given, std::vector<std::string_view>{three_off}),
            std::vector<std::string_view>{});
}

// One pair of names for what_differs. The difference holds only the words after the colon; the
// kind comes from the suite that runs the row.
struct FormCase {
  const char* name;
  const char* given;
  const char* candidate;
  const char* difference;
};

void PrintTo(const FormCase& c, std::ostream* os) {
  *os << c.name;
}

// What what_differs says of the pair: `difference` in the words of `kind`,
// or nothing of that kind when `difference` is empty.
void ExpectDifference(const FormCase& c, const std::string& kind) {
  std::string said = what_differs(c.given, c.candidate);
  if (*c.difference == '\0') {
    EXPECT_EQ(said.find(kind), std::string::npos) << said;
  } else {
    EXPECT_EQ(said, " (" + kind + ": " + c.difference + ")");
  }
}

// A fixture of its own, because a TEST_P runs with every table instantiated for its fixture, and
// these rows expect another phrase than the look-alikes.
class FormDifference : public testing::TestWithParam<FormCase> {};

TEST_P(FormDifference, NamesTheCodePointsThatDiffer) {
  ExpectDifference(GetParam(), "the same text in another Unicode form");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormDifference,
    testing::Values(
        FormCase{"composed_suggested", "cafe\u0301", "caf\u00e9",
                 "U+00E9 where the name given has U+0065 U+0301"},
        FormCase{"decomposed_suggested", "caf\u00e9 1", "cafe\u0301 1",
                 "U+0065 U+0301 where the name given has U+00E9"},
        FormCase{"marks_in_another_order", "a\u0323\u0307", "a\u0307\u0323",
                 "U+0307 U+0323 where the name given has U+0323 U+0307"},
        FormCase{"two_places_give_the_span_between", "e\u0301-e\u0301",
                 "\u00e9-\u00e9",
                 "U+00E9 U+002D U+00E9 where the name given has U+0065 U+0301 "
                 "U+002D U+0065 U+0301"},
        FormCase{"the_same_bytes", "caf\u00e9", "caf\u00e9", ""},
        FormCase{"case_is_a_difference_that_shows", "CAFE\u0301", "caf\u00e9",
                 ""},
        FormCase{"not_utf8", "caf\xe9", "caf\u00e9", ""},
        FormCase{"another_text", "cafe", "caf\u00e9", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class LookalikeDifference : public testing::TestWithParam<FormCase> {};

TEST_P(LookalikeDifference, NamesTheCodePointsThatDiffer) {
  ExpectDifference(GetParam(), "a look-alike of the name given");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookalikeDifference,
    testing::Values(FormCase{"zero_width_space_after", "v1.1", "v1.1\u200b",
                             "U+200B where the name given has nothing"},
                    FormCase{"zero_width_space_given", "v1.1\u200b", "v1.1",
                             "nothing where the name given has U+200B"},
                    FormCase{"soft_hyphen", "v1.1", "v1\u00ad.1",
                             "U+00AD where the name given has nothing"},
                    FormCase{"left_to_right_mark", "v1.1", "\u200ev1.1",
                             "U+200E where the name given has nothing"},
                    FormCase{"cyrillic_e", "release", "r\u0435lease",
                             "U+0435 where the name given has U+0065"},
                    FormCase{"greek_omicron", "docs", "d\u03bfcs",
                             "U+03BF where the name given has U+006F"},
                    FormCase{"ascii_look_alikes_show_on_a_screen", "v1.O",
                             "v1.0", ""},
                    FormCase{"letter_case_shows", "Trunk", "trunk", ""},
                    FormCase{"another_form_is_not_a_look_alike", "cafe\u0301",
                             "caf\u00e9", ""},
                    FormCase{"an_accent_shows", "cafe", "caf\u00e9", ""},
                    FormCase{"the_same_bytes", "v1.1", "v1.1", ""},
                    FormCase{"not_utf8", "caf\xe9", "caf\u00e9", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tagspan
