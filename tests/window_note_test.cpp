/*
 * Checks the sentence that tells a user why a report's window did not open or close. Each table
 * row gives a small timeline and three names; the test turns the timeline into JSON, parses it,
 * lets scan_timeline record what it met in a WindowSeen, then hands the same timeline, names and
 * record to window_note. The scan has to run first, since the note relies on its record. A second
 * test checks that record on its own, across three scans of one document.
 */
#include "history/window_note.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "history/scan.hpp"
#include "timeline/reader.hpp"
#include "timeline_json.hpp"

namespace tagspan {
namespace {

using testing_helpers::Checkin;
using testing_helpers::TimelineJson;

// The rows of the table are matched to these fields by position. branch, start and end share one
// type, so a row with two of them exchanged would still compile and describe another case.
struct NoteCase {
  const char* name;
  // One entry for each check-in, its tags separated by spaces, the oldest at index 0. An empty
  // entry is a check-in without tags, and an empty list a timeline without check-ins. The
  // c101234567 in the notes is the shortened hash of the entry at index 1: for the start tag
  // c10123 that entry is "v1 trunk beta", and the note lists its tags sorted, as 'beta', 'trunk'
  // and 'v1'.
  std::vector<Checkin> oldest_first;
  // A check-in is on the branch when it carries this tag, so a release tag can act as a branch.
  // With 'v1.0' 'trunk' 'v1.1', one check-in of five carries v1.0 and all five carry trunk; the
  // window opens at index 1 and no v1.1 closes it. The note proposes the swapped order because
  // trunk has v1.0 at index 1 and v1.1 at index 3. With counts of 2 and 3, as for 'feature' and
  // 'trunk', it proposes no swap, though that order would match.
  const char* branch;
  // If no check-in of the branch carries it, the report is empty. Near spellings come from the
  // branch alone: 'relase-1' finds 'release-1' on trunk, but not when feature carries it. If the
  // tag is on other check-ins, the note names the likely branch of each by its most common other
  // tag: in "v1 side x", side occurs twice in the timeline and x once, so side is named. Ties go
  // to the first name in byte order: Zeta (0x5A) before zeta (0x7A), and both before a name
  // starting with the byte 0xC3.
  const char* start;
  // If no check-in of the branch carries it, the report runs to the newest check-in instead of
  // being empty. With v2 at index 1, v1 at index 2 and v2 again at index 3, the window closed
  // before it opened, and the second v2 does not change that. Suggestions leave out the start tag:
  // v1.0 and v1.1 are both one character away from v1.2, but v1.0 is already the start, so just
  // v1.1 is offered.
  const char* end;
  // The whole expected text, empty when the window opened and then closed. One missing name is
  // reported at a time, in the order branch, start, end: with 'vx' and 'v2' both absent, the note
  // speaks of 'vx' alone. A list of branches stops after three names and counts the rest, so a, b,
  // c and d become 'a', 'b', 'c' or 1 more.
  const char* note;
};

// GoogleTest finds this overload through the argument's type and uses it to describe a failed
// case, which it would otherwise show as raw bytes. The name matters here because the
// instantiation sets no name generator, so the cases themselves are just numbered.
void PrintTo(const NoteCase& c, std::ostream* os) {
  *os << c.name << ": " << c.branch << ' ' << c.start << ' ' << c.end;
}

// Holds no state: each case builds its own document, so the cases do not depend on their order.
class WindowNote : public testing::TestWithParam<NoteCase> {};

TEST_P(WindowNote, SaysWhyTheWindowDidNotOpenOrClose) {
  const NoteCase& c = GetParam();
  Document doc = to_alist(TimelineJson(c.oldest_first));
  // A bare pointer obtained from doc, so doc is kept in scope until window_note has run.
  const Node* checkins = timeline_of(doc);
  // The scan fills this through the pointer. Its return value is dropped, since the note needs the
  // record of the walk and not the report.
  WindowSeen seen;
  (void)scan_timeline(checkins, c.branch, c.start, c.end, &seen);
  // The timeline goes in again beside the flags: they can tell that the start tag was not met, but
  // not that 'release-1' is close to it. The names have to be those given to the scan, or the
  // flags would describe another window.
  EXPECT_EQ(window_note(checkins, c.branch, c.start, c.end, seen), c.note);
}

// Several hints depend on the form of the name. Six digits such as c10123 are looked up as the
// start of a hash, and a hash in capitals matches too. The prefixes 'tag:' and 'sym-' come off
// when the rest is a known tag: 'sym-trunk' gives 'trunk', while 'sym-y' finds no 'y' and falls
// back to the near spelling 'sym-x'. Names that look alike are told apart by code points, such as
// U+00E9 in the tag against U+0065 U+0301 in the name given.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowNote,
    testing::Values(
        NoteCase{"opened_and_closed_says_nothing",
                 {"trunk v1", "trunk", "trunk v2"},
                 "trunk",
                 "v1",
                 "v2",
                 ""},
        NoteCase{"one_checkin_opens_and_closes",
                 {"trunk", "v1 trunk v2"},
                 "trunk",
                 "v1",
                 "v2",
                 ""},
        NoteCase{"no_checkin_on_the_branch",
                 {"trunk v1", "feature"},
                 "featur",
                 "v1",
                 "v2",
                 "no check-in is on the branch 'featur', so the report is "
                 "empty; did you mean 'feature'?"},
        NoteCase{"an_empty_timeline",
                 {},
                 "trunk",
                 "v1",
                 "v2",
                 "no check-in is on the branch 'trunk', so the report is "
                 "empty"},
        NoteCase{"start_tag_nowhere",
                 {"trunk release-1", "trunk v2"},
                 "trunk",
                 "relase-1",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'relase-1', so the report is empty; did you mean "
                 "'release-1'?"},
        NoteCase{"start_tag_suggested_only_from_the_branch",
                 {"trunk", "feature release-1"},
                 "trunk",
                 "relase-1",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'relase-1', so the report is empty"},
        NoteCase{"start_tag_on_other_branches_names_their_likely_branch",
                 {"trunk", "v1 trunk", "maint", "maint", "v1 side x", "side"},
                 "maint",
                 "v1",
                 "v2",
                 "no check-in of the branch 'maint' carries the start tag "
                 "'v1', so the report is empty; 'v1' is on check-ins of "
                 "other branches (tagged 'trunk' or 'side')"},
        // fossil lists a check-in's tags in no fixed order: equally common
        // ones are told apart by name, in byte order.
        NoteCase{"equally_common_tags_first_by_name",
                 {"trunk", "zeta alpha beta"},
                 "trunk",
                 "beta",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'beta', so the report is empty; 'beta' is on a check-in of "
                 "another branch (tagged 'alpha')"},
        NoteCase{"equally_common_tags_first_by_name_in_fossil_s_other_order",
                 {"trunk", "alpha beta zeta"},
                 "trunk",
                 "beta",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'beta', so the report is empty; 'beta' is on a check-in of "
                 "another branch (tagged 'alpha')"},
        NoteCase{"equally_common_tags_in_byte_order",
                 {"trunk", "\xc3\xa9t\xc3\xa9 beta Zeta zeta"},
                 "trunk",
                 "beta",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'beta', so the report is empty; 'beta' is on a check-in of "
                 "another branch (tagged 'Zeta')"},
        NoteCase{"equally_common_tags_in_byte_order_beyond_ascii",
                 {"trunk", "\xc3\xa9t\xc3\xa9 beta zeta"},
                 "trunk",
                 "beta",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'beta', so the report is empty; 'beta' is on a check-in of "
                 "another branch (tagged 'zeta')"},
        NoteCase{"the_more_common_tag_before_the_first_by_name",
                 {"trunk", "zeta", "beta alpha zeta"},
                 "trunk",
                 "beta",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'beta', so the report is empty; 'beta' is on a check-in of "
                 "another branch (tagged 'zeta')"},
        NoteCase{"start_tag_as_a_branch_of_its_own",
                 {"trunk", "v1"},
                 "trunk",
                 "v1",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'v1', so the report is empty; 'v1' is another branch's "
                 "name, not a tag on a check-in of this one"},
        NoteCase{"a_look_alike_names_the_code_points_that_differ",
                 {"trunk v1.0", "trunk v1.1\u200b"},
                 "trunk",
                 "v1.0",
                 "v1.1",
                 "no check-in of the branch 'trunk' carries the end tag "
                 "'v1.1', so the report runs to its newest check-in; did you "
                 "mean 'v1.1\u200b' (a look-alike of the name given: U+200B "
                 "where the name given has nothing)?"},
        NoteCase{"a_look_alike_from_another_script",
                 {"trunk r\u0435lease", "trunk v2"},
                 "trunk",
                 "release",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'release', so the report is empty; did you mean "
                 "'r\u0435lease' (a look-alike of the name given: U+0435 "
                 "where the name given has U+0065)?"},
        NoteCase{"fossil_s_tag_prefix",
                 {"trunk v1", "trunk v2"},
                 "trunk",
                 "tag:v1",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'tag:v1', so the report is empty; did you mean 'v1' "
                 "('tag:v1' is how fossil's commands name the check-in that "
                 "carries the tag)?"},
        NoteCase{"fossil_s_tag_prefix_on_a_branch",
                 {"trunk v1", "trunk v2"},
                 "tag:trunk",
                 "v1",
                 "v2",
                 "no check-in is on the branch 'tag:trunk', so the report is "
                 "empty; did you mean 'trunk' ('tag:trunk' is how fossil's "
                 "commands name the check-in that carries the tag)?"},
        NoteCase{"a_hash_prefix_names_the_tags_of_its_check_in",
                 {"trunk", "v1 trunk beta", "trunk v2"},
                 "trunk",
                 "c10123",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'c10123', so the report is empty; 'c10123' is the start of "
                 "the hash of check-in c101234567, and tagspan takes tag "
                 "names, not hashes; that check-in carries 'beta', 'trunk' "
                 "and 'v1'"},
        NoteCase{"a_whole_hash_in_capitals_as_the_end_tag",
                 {"trunk v1", "trunk"},
                 "trunk",
                 "v1",
                 "C10123456789ABCDEF",
                 "no check-in of the branch 'trunk' carries the end tag "
                 "'C10123456789ABCDEF', so the report runs to its newest "
                 "check-in; 'C10123456789ABCDEF' is the hash of check-in "
                 "c101234567, and tagspan takes tag names, not hashes; that "
                 "check-in carries 'trunk'"},
        NoteCase{"a_hash_as_the_branch",
                 {"trunk v1", ""},
                 "c1012345",
                 "v1",
                 "v2",
                 "no check-in is on the branch 'c1012345', so the report is "
                 "empty; 'c1012345' is the start of the hash of check-in "
                 "c101234567, and tagspan takes tag names, not hashes; that "
                 "check-in has no tags"},
        NoteCase{"five_hex_digits_are_no_hash",
                 {"trunk v1", "trunk"},
                 "trunk",
                 "c0123",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'c0123', so the report is empty"},
        NoteCase{"three_equally_close_tags",
                 {"trunk va", "trunk vb", "trunk vc"},
                 "trunk",
                 "vx",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'vx', so the report is empty; did you mean 'va', 'vb' or "
                 "'vc'?"},
        NoteCase{"more_than_three_other_branches",
                 {"trunk", "v1 a", "v1 b", "v1 c", "v1 d"},
                 "trunk",
                 "v1",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'v1', so the report is empty; 'v1' is on check-ins of "
                 "other branches (tagged 'a', 'b', 'c' or 1 more)"},
        NoteCase{"start_tag_is_the_branch",
                 {"trunk", "trunk v2"},
                 "trunk",
                 "trunk",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'trunk', so the report is empty; a branch's own name never "
                 "opens the window"},
        NoteCase{"end_tag_before_start_tag",
                 {"trunk", "trunk v2", "trunk v1", "trunk v2"},
                 "trunk",
                 "v1",
                 "v2",
                 "the end tag 'v2' is on check-in c101234567 of the branch "
                 "'trunk', older than the first one that carries the start "
                 "tag 'v1', so the window closed before it opened and the "
                 "report is empty"},
        NoteCase{"end_tag_on_another_branch_names_its_likely_branch",
                 {"trunk v1", "trunk v1.1", "feature v2", "trunk v3"},
                 "trunk",
                 "v1",
                 "v2",
                 "no check-in of the branch 'trunk' carries the end tag 'v2', "
                 "so the report runs to its newest check-in; 'v2' is on a "
                 "check-in of another branch (tagged 'feature')"},
        // The branch of check-ins that carry other tags too: those tags are
        // not named as branches.
        NoteCase{"end_tag_is_another_branch",
                 {"trunk v1", "feature", "feature v2", "feature v3", "trunk"},
                 "trunk",
                 "v1",
                 "feature",
                 "no check-in of the branch 'trunk' carries the end tag "
                 "'feature', so the report runs to its newest check-in; "
                 "'feature' is another branch's name, not a tag on a "
                 "check-in of this one"},
        NoteCase{"start_tag_is_another_branch",
                 {"feature", "feature v2", "trunk v1", "feature v3", "trunk"},
                 "trunk",
                 "feature",
                 "v1",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'feature', so the report is empty; 'feature' is another "
                 "branch's name, not a tag on a check-in of this one"},
        NoteCase{"end_tag_on_other_branches",
                 {"trunk v1", "a v2", "a", "b v2"},
                 "trunk",
                 "v1",
                 "v2",
                 "no check-in of the branch 'trunk' carries the end tag 'v2', "
                 "so the report runs to its newest check-in; 'v2' is on "
                 "check-ins of other branches (tagged 'a' or 'b')"},
        NoteCase{"end_tag_nowhere",
                 {"trunk v1", "trunk v1.1", "feature"},
                 "trunk",
                 "v1",
                 "v2",
                 "no check-in of the branch 'trunk' carries the end tag 'v2', "
                 "so the report runs to its newest check-in"},
        NoteCase{"sym_branch_suggests_the_branch",
                 {"trunk v1", "trunk v2"},
                 "sym-trunk",
                 "v1",
                 "v2",
                 "no check-in is on the branch 'sym-trunk', so the report is "
                 "empty; did you mean 'trunk' ('sym-trunk' is fossil's "
                 "internal name of the tag)?"},
        NoteCase{"sym_of_another_branch",
                 {"trunk v1", "feature x"},
                 "sym-feature",
                 "v1",
                 "v2",
                 "no check-in is on the branch 'sym-feature', so the report is "
                 "empty; did you mean 'feature' ('sym-feature' is fossil's "
                 "internal name of the tag)?"},
        NoteCase{"sym_of_no_name_suggests_as_ever",
                 {"trunk v1", "sym-x"},
                 "sym-y",
                 "v1",
                 "v2",
                 "no check-in is on the branch 'sym-y', so the report is "
                 "empty; did you mean 'sym-x'?"},
        NoteCase{"branch_and_start_tag_swapped",
                 {"trunk", "trunk v1.0", "trunk", "trunk v1.1", "trunk"},
                 "v1.0",
                 "trunk",
                 "v1.1",
                 "no check-in of the branch 'v1.0' carries the end tag "
                 "'v1.1', so the report runs to its newest check-in; the "
                 "arguments look swapped: 'v1.0' is on 1 check-in and 'trunk' "
                 "on 5, and the order 'trunk' 'v1.0' 'v1.1' would match"},
        NoteCase{"swapped_with_another_branch",
                 {"trunk", "maint", "maint v1 rc", "maint", "maint v2"},
                 "v1",
                 "maint",
                 "v2",
                 "no check-in of the branch 'v1' carries the end tag 'v2', so "
                 "the report runs to its newest check-in; the arguments look "
                 "swapped: 'v1' is on 1 check-in and 'maint' on 4, and the "
                 "order 'maint' 'v1' 'v2' would match"},
        NoteCase{"not_swapped_when_the_other_order_does_not_match",
                 {"trunk", "trunk v1.0", "trunk", "trunk", "feature v1.1"},
                 "v1.0",
                 "trunk",
                 "v1.1",
                 "no check-in of the branch 'v1.0' carries the end tag "
                 "'v1.1', so the report runs to its newest check-in; 'v1.1' "
                 "is on a check-in of another branch (tagged 'feature')"},
        NoteCase{"not_swapped_when_the_branch_is_not_few",
                 {"feature x", "feature trunk", "trunk", "trunk v1"},
                 "feature",
                 "trunk",
                 "v1",
                 "no check-in of the branch 'feature' carries the end tag "
                 "'v1', so the report runs to its newest check-in; 'v1' is on "
                 "a check-in of another branch (tagged 'trunk')"},
        NoteCase{"end_tag_suggestion_leaves_out_the_start_tag",
                 {"trunk v1.0", "trunk v1.1"},
                 "trunk",
                 "v1.0",
                 "v1.2",
                 "no check-in of the branch 'trunk' carries the end tag "
                 "'v1.2', so the report runs to its newest check-in; did you "
                 "mean 'v1.1'?"},
        NoteCase{"a_tag_in_another_normalization_form_says_what_differs",
                 {"trunk caf\u00e9", "trunk"},
                 "trunk",
                 "cafe\u0301",
                 "v2",
                 "no check-in of the branch 'trunk' carries the start tag "
                 "'cafe\u0301', so the report is empty; did you mean "
                 "'caf\u00e9' (the same text in another Unicode form: U+00E9 "
                 "where the name given has U+0065 U+0301)?"},
        NoteCase{"only_the_name_in_another_form_says_so",
                 {"trunk v1 caf\u00e9 Cafe\u0301"},
                 "trunk",
                 "v1",
                 "cafe\u0301",
                 "no check-in of the branch 'trunk' carries the end tag "
                 "'cafe\u0301', so the report runs to its newest check-in; "
                 "did you mean 'Cafe\u0301' or 'caf\u00e9' (the same text in "
                 "another Unicode form: U+00E9 where the name given has U+0065 "
                 "U+0301)?"},
        NoteCase{"end_tag_is_the_branch",
                 {"trunk v1"},
                 "trunk",
                 "v1",
                 "trunk",
                 "no check-in of the branch 'trunk' carries the end tag "
                 "'trunk', so the report runs to its newest check-in; a "
                 "branch's own name never closes the window"}));

// The entries, oldest first, put v2 on trunk, v1 on feature and v1 on trunk. The document is
// scanned for trunk, for feature and for a branch that no check-in is on.
TEST(WindowSeenByTheScan, RecordsWhatTheWalkMet) {
  Document doc = to_alist(TimelineJson({"trunk v2", "feature v1", "trunk v1"}));
  WindowSeen seen;
  (void)scan_timeline(timeline_of(doc), "trunk", "v1", "v2", &seen);
  EXPECT_TRUE(seen.on_branch);
  // The start tag at index 2 is recorded although the end tag lies at index 0, which keeps this
  // timeline apart from one whose branch lacks the start tag.
  EXPECT_TRUE(seen.opened);
  EXPECT_TRUE(seen.closed);
  // Set because v2 on trunk is older than v1 on trunk, the same order as in the note case
  // end_tag_before_start_tag.
  EXPECT_TRUE(seen.closed_first);
  // Starts over, so that flags left true by the trunk scan cannot show up in the checks below.
  seen = WindowSeen();
  (void)scan_timeline(timeline_of(doc), "feature", "v1", "v2", &seen);
  EXPECT_TRUE(seen.on_branch);
  EXPECT_TRUE(seen.opened);
  // v2 is on a trunk check-in alone, and a tag outside the scanned branch does not close the
  // window.
  EXPECT_FALSE(seen.closed);
  EXPECT_FALSE(seen.closed_first);
  // Every flag starts true and no check-in carries side, so the false values below can only come
  // from the scan clearing what it was handed.
  seen = WindowSeen{true, true, true, true};
  (void)scan_timeline(timeline_of(doc), "side", "v1", "v2", &seen);
  EXPECT_FALSE(seen.on_branch);
  EXPECT_FALSE(seen.opened);
}

}  // namespace
}  // namespace tagspan
