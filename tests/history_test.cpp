#include "history/scan.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "expect_failure.hpp"
#include "history.hpp"
#include "timeline/reader.hpp"
#include "timeline_json.hpp"

namespace tagspan {
namespace {

// Pins the process's time zone for one test.
class ZoneTest : public testing::Test {
 protected:
  void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void TearDown() override {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
};

struct Label {
  const char* zone;
  std::int64_t seconds;
  const char* label;
};

class TimeLabel : public ZoneTest, public testing::WithParamInterface<Label> {};

TEST_P(TimeLabel, FormatsWeekWeekdayAndLocalTime) {
  Zone(GetParam().zone);
  EXPECT_EQ(time_label(GetParam().seconds), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLabel,
    testing::Values(
        // Wednesday 2024-01-31 14:07 UTC.
        Label{"UTC0", 1706710020, "WW04.3 14:07"},
        // Saturday 2022-01-01, before the year's first Sunday: week 00.
        Label{"UTC0", 1640995200, "WW00.6 00:00"},
        // Monday 2012-12-31: a leap year that began on a Sunday has week 53.
        Label{"UTC0", 1356955200, "WW53.1 12:00"},
        // India, UTC+5:30: 2024-01-31 08:37 UTC is 14:07 there.
        Label{"IST-5:30", 1706690220, "WW04.3 14:07"},
        // Nepal, UTC+5:45, across midnight into Thursday.
        Label{"NPT-5:45", 1706726700, "WW04.4 00:30"},
        // West of Greenwich the same instant is still the day before.
        Label{"EST5", 1706690220, "WW04.3 03:37"},
        // Before the epoch.
        Label{"UTC0", -1, "WW52.3 23:59"}));

// The label is written out by hand; strftime's "WW%U.%w %H:%M" is what it
// must equal, every day of two centuries at an hour that walks round the
// clock, in zones with half-hour, 45-minute and half-hour-DST offsets.
class TimeLabelZones : public ZoneTest,
                       public testing::WithParamInterface<const char*> {};

TEST_P(TimeLabelZones, EqualsStrftimeEveryDayOfTwoCenturies) {
  Zone(GetParam());
  constexpr std::int64_t kFrom = -2208988800;  // 1900-01-01
  constexpr std::int64_t kTo = 4102444800;     // 2100-01-01
  bool offsets_differ = false;
  long first_offset = 0;
  // 25 hours and 7 minutes: each day once, at every hour and minute in turn.
  for (std::int64_t t = kFrom; t < kTo; t += 25 * 3600 + 7 * 60) {
    std::time_t when = static_cast<std::time_t>(t);
    std::tm local{};
    ASSERT_NE(localtime_r(&when, &local), nullptr);
    if (t == kFrom) first_offset = local.tm_gmtoff;
    offsets_differ = offsets_differ || local.tm_gmtoff != first_offset;
    char want[32];
    std::size_t n = std::strftime(want, sizeof want, "WW%U.%w %H:%M", &local);
    ASSERT_EQ(time_label(t), std::string(want, n)) << GetParam() << " " << t;
  }
  // A zone the system does not know would be UTC, and prove nothing.
  EXPECT_EQ(offsets_differ, std::string_view(GetParam()) != "UTC0")
      << GetParam() << ": is tzdata installed?";
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeLabelZones,
                         testing::Values("UTC0", "Asia/Kolkata",
                                         "Asia/Kathmandu", "America/New_York",
                                         "Australia/Lord_Howe",
                                         "America/St_Johns"));

TEST(TimeLabelRange, ThrowsForATimeWithNoLocalTime) {
  EXPECT_THROW(time_label(INT64_MAX), Failure);
  EXPECT_THROW(time_label(INT64_MIN), Failure);
}

using testing_helpers::Checkin;
using testing_helpers::TimelineJson;

// The comments of the rows, newest first, joined by spaces.
std::string Window(const std::string& json, std::string_view branch,
                   std::string_view start, std::string_view end) {
  Document doc = to_alist(json);
  Rows found = scan_timeline(timeline_of(doc), branch, start, end);
  std::string comments;
  for (const HistoryRow& row : found.rows) {
    if (!comments.empty()) comments += ' ';
    comments += row.comment;
  }
  return comments;
}

struct WindowCase {
  const char* name;
  std::vector<Checkin> oldest_first;
  const char* branch;
  const char* start;
  const char* end;
  const char* rows;  // comments of the rows, newest first
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name << ": " << c.branch << ' ' << c.start << ' ' << c.end;
}

class TagWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(TagWindow, KeepsTheBranchFromStartTagToEndTag) {
  const WindowCase& c = GetParam();
  EXPECT_EQ(Window(TimelineJson(c.oldest_first), c.branch, c.start, c.end),
            c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagWindow,
    testing::Values(
        WindowCase{"both_tags_included",
                   {{"trunk", "a"},
                    {"trunk v1.0", "b"},
                    {"trunk", "c"},
                    {"trunk v1.1", "d"},
                    {"trunk", "e"}},
                   "trunk",
                   "v1.0",
                   "v1.1",
                   "d c b"},
        WindowCase{"start_never_seen",
                   {{"trunk", "a"}, {"trunk v1.1", "b"}},
                   "trunk",
                   "v1.0",
                   "v1.1",
                   ""},
        WindowCase{"end_never_seen_runs_to_newest",
                   {{"trunk v1.0", "a"}, {"trunk", "b"}, {"trunk", "c"}},
                   "trunk",
                   "v1.0",
                   "v9",
                   "c b a"},
        WindowCase{"end_before_start_is_empty",
                   {{"trunk v1.1", "a"}, {"trunk v1.0", "b"}, {"trunk", "c"}},
                   "trunk",
                   "v1.0",
                   "v1.1",
                   ""},
        WindowCase{"both_tags_on_one_checkin",
                   {{"trunk", "a"}, {"trunk v1.1 v1.0", "b"}, {"trunk", "c"}},
                   "trunk",
                   "v1.0",
                   "v1.1",
                   "b"},
        WindowCase{"start_equal_to_end",
                   {{"trunk v1.0", "a"}, {"trunk v1.0", "b"}},
                   "trunk",
                   "v1.0",
                   "v1.0",
                   "a"},
        WindowCase{"start_again_after_end_adds_nothing",
                   {{"trunk v1.0", "a"},
                    {"trunk v1.1", "b"},
                    {"trunk v1.0", "c"},
                    {"trunk", "d"}},
                   "trunk",
                   "v1.0",
                   "v1.1",
                   "b a"},
        WindowCase{"branch_named_like_a_tag_never_counts",
                   {{"v1.0", "a"},
                    {"trunk", "b"},
                    {"trunk v1.0", "c"},
                    {"v1.1 x", "d"},
                    {"trunk", "e"}},
                   "trunk",
                   "v1.0",
                   "v1.1",
                   "e c"},
        WindowCase{"other_branches_neither_shown_nor_counted",
                   {{"trunk v1.0", "a"},
                    {"feature v1.1", "f1"},
                    {"trunk", "b"},
                    {"feature", "f2"},
                    {"trunk v1.1", "c"},
                    {"trunk", "d"}},
                   "trunk",
                   "v1.0",
                   "v1.1",
                   "c b a"},
        WindowCase{"other_branch_window",
                   {{"trunk v1.0", "a"},
                    {"feature v1.0", "f1"},
                    {"feature", "f2"},
                    {"trunk v1.1", "b"}},
                   "feature",
                   "v1.0",
                   "v1.1",
                   "f2 f1"},
        WindowCase{"branch_comparison_is_exact",
                   {{"Trunk v1.0", "a"}, {"trunk  v1.0", "b"}},
                   "trunk",
                   "V1.0",
                   "v1.1",
                   ""},
        // Fossil puts tags given at commit time before the branch, tags
        // added later after it, and propagated ones anywhere.
        WindowCase{"branch_anywhere_in_the_tags",
                   {{"trunk", "a"},
                    {"v1.0 trunk", "b"},
                    {"trunk", "c"},
                    {"release v1.1 trunk stable", "d"},
                    {"stable trunk", "e"}},
                   "trunk",
                   "v1.0",
                   "v1.1",
                   "d c b"},
        WindowCase{"branch_last_after_both_tags",
                   {{"trunk", "a"}, {"v1.1 v1.0 trunk", "b"}, {"trunk", "c"}},
                   "trunk",
                   "v1.0",
                   "v1.1",
                   "b"},
        WindowCase{"branch_absent_tags_count_for_nothing",
                   {{"v1.0 trunk", "a"},
                    {"v1.1 feature", "f1"},
                    {"v1.1", "x"},
                    {"trunk", "b"},
                    {"trunk v1.1", "c"}},
                   "trunk",
                   "v1.0",
                   "v1.1",
                   "c b a"},
        WindowCase{"branch_name_as_start_tag_never_opens",
                   {{"trunk", "a"}, {"trunk v1.1", "b"}},
                   "trunk",
                   "trunk",
                   "v1.1",
                   ""},
        WindowCase{"branch_name_as_end_tag_never_closes",
                   {{"v1.0 trunk", "a"}, {"trunk", "b"}, {"trunk", "c"}},
                   "trunk",
                   "v1.0",
                   "trunk",
                   "c b a"},
        WindowCase{"branch_twice_in_one_list_is_one_row",
                   {{"trunk v1.0 trunk", "a"},
                    {"trunk trunk", "b"},
                    {"trunk trunk v1.1", "c"}},
                   "trunk",
                   "v1.0",
                   "v1.1",
                   "c b a"},
        // The known limit: a tag spelled like the branch puts a check-in of
        // another branch on it.
        WindowCase{
            "tag_spelled_like_the_branch_counts_as_on_it",
            {{"trunk v1.0", "a"}, {"feature trunk", "f1"}, {"trunk v1.1", "b"}},
            "trunk",
            "v1.0",
            "v1.1",
            "b f1 a"},
        WindowCase{"empty_branch_matches_nothing_here",
                   {{"trunk v1.0", "a"}},
                   "",
                   "v1.0",
                   "v1.1",
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The timeline of the two tables below: a check-in on trunk tagged v1.0
// ("a"), then one whose "tags" the case gives ("odd"), then one on trunk
// tagged v1.1 ("c").
template <typename Case>
class OddMiddleCheckin : public testing::TestWithParam<Case> {
 protected:
  // The comments of the window's rows; `tags` is a JSON value, or nullptr
  // for no "tags" at all.
  std::string Rows(const char* tags, std::string_view branch,
                   std::string_view start, std::string_view end) {
    std::string odd =
        tags == nullptr ? std::string() : std::string(R"(,"tags":)") + tags;
    std::string json =
        R"({"payload":{"timeline":[)"
        R"({"timestamp":3,"comment":"c","tags":["trunk","v1.1"]},)"
        R"({"timestamp":2,"comment":"odd")" +
        odd +
        R"(},)"
        R"({"timestamp":1,"comment":"a","tags":["trunk","v1.0"]}]}})";
    return Window(json, branch, start, end);
  }
};

// Check-ins whose tags name no branch are skipped and leave the window alone.
struct OddTags {
  const char* name;
  const char* tags;  // a JSON value, or nullptr for no "tags" at all
};

void PrintTo(const OddTags& c, std::ostream* os) {
  *os << c.name;
}

class OddTagsCheckin : public OddMiddleCheckin<OddTags> {};

TEST_P(OddTagsCheckin, IsSkippedWithoutTouchingTheFlags) {
  EXPECT_EQ(Rows(GetParam().tags, "trunk", "v1.0", "v1.1"), "c a");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OddTagsCheckin,
    testing::Values(OddTags{"missing", nullptr}, OddTags{"false", "false"},
                    OddTags{"null", "null"}, OddTags{"text", R"("trunk")"},
                    OddTags{"number", "7"}, OddTags{"empty_list", "[]"},
                    OddTags{"empty_object", "{}"},
                    OddTags{"object", R"({"trunk":"trunk","v":"v1.1"})"},
                    OddTags{"first_not_text", R"([["trunk"],"v1.1"])"},
                    OddTags{"first_null", R"([null,"v1.1"])"}),
    [](const auto& info) { return std::string(info.param.name); });

// Elements that are not texts are equal to no name, and the texts around
// them still count.
struct NotText {
  const char* name;
  const char* tags;  // the middle check-in's "tags"
  const char* branch;
  const char* start;
  const char* end;
  const char* rows;
};

void PrintTo(const NotText& c, std::ostream* os) {
  *os << c.name << ": " << c.tags;
}

class NotTextElement : public OddMiddleCheckin<NotText> {};

TEST_P(NotTextElement, EqualsNothing) {
  const NotText& c = GetParam();
  EXPECT_EQ(Rows(c.tags, c.branch, c.start, c.end), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotTextElement,
    testing::Values(
        NotText{"number_before_branch", R"([7,"trunk"])", "trunk", "v1.0",
                "v1.1", "c odd a"},
        NotText{"number_is_not_its_printed_form", R"([7,"trunk"])", "trunk",
                "v1.0", "7", "c odd a"},
        NotText{"number_is_no_branch", R"([7,"v1.1"])", "7", "v1.1", "v9", ""},
        NotText{"null_is_no_tag", R"(["trunk",null])", "trunk", "v1.0", "null",
                "c odd a"},
        NotText{"list_holding_the_branch_is_no_branch", R"([["trunk"],"v1.1"])",
                "trunk", "v1.0", "v1.1", "c a"},
        NotText{"end_tag_after_a_null", R"([null,"trunk","v1.1"])", "trunk",
                "v1.0", "v1.1", "odd a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanTimeline, EntriesThatAreNotObjectsAreSkipped) {
  EXPECT_EQ(Window(R"({"payload":{"timeline":[1,"x",null,[],)"
                   R"({"timestamp":1,"comment":"a","tags":["trunk","v1"]}]}})",
                   "trunk", "v1", "v2"),
            "a");
}

TEST(ScanTimeline, FollowsListOrderNotTimestamps) {
  EXPECT_EQ(
      Window(R"({"payload":{"timeline":[)"
             R"({"timestamp":50,"comment":"new","tags":["trunk","v2"]},)"
             R"({"timestamp":99,"comment":"mid","tags":["trunk"]},)"
             R"({"timestamp":10,"comment":"old","tags":["trunk","v1"]}]}})",
             "trunk", "v1", "v2"),
      "new mid old");
}

TEST(ScanTimeline, MissingUserOrCommentIsEmptyTextAndOtherValuesArePrinted) {
  Document doc =
      to_alist(R"({"payload":{"timeline":[)"
               R"({"timestamp":2,"user":false,"comment":7,"tags":["trunk"]},)"
               R"({"timestamp":1,"tags":["trunk","v1"]}]}})");
  Rows found = scan_timeline(timeline_of(doc), "trunk", "v1", "v2");
  const std::vector<HistoryRow>& rows = found.rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].user, "");
  EXPECT_EQ(rows[0].comment, "7");
  EXPECT_EQ(rows[1].user, "");
  EXPECT_EQ(rows[1].comment, "");
}

// A comment's last line feeds, and the white space around them, are not
// printed; inner blank lines and white space that ends the last line stay.
TEST(ScanTimeline, CommentsLoseTheLineFeedsThatEndThem) {
  struct Case {
    const char* json;  // the comment as fossil writes it
    std::string_view shown;
  };
  const Case cases[] = {
      {R"("Fix\n")", "Fix"},
      {R"("Fix  \n\t\n\r\n")", "Fix"},
      {R"("Two\n\nparagraphs\n\n\n")", "Two\n\nparagraphs"},
      {R"("\n")", ""},
      {R"("ends in spaces  ")", "ends in spaces  "},
      {R"("\t")", "\t"},
      {R"("one\ntwo")", "one\ntwo"},
  };
  for (const Case& c : cases) {
    Document doc = to_alist(
        std::string(R"({"payload":{"timeline":[{"timestamp":1,"comment":)") +
        c.json + R"(,"tags":["trunk","v1"]}]}})");
    Rows found = scan_timeline(timeline_of(doc), "trunk", "v1", "v1");
    ASSERT_EQ(found.rows.size(), 1u);
    EXPECT_EQ(found.rows[0].comment, c.shown) << c.json;
  }
}

TEST(ScanTimeline, FractionalTimestampsRoundDown) {
  setenv("TZ", "UTC0", 1);
  tzset();
  Document doc =
      to_alist(R"({"payload":{"timeline":[{"timestamp":-0.5,"tags":["t","v"]},)"
               R"({"timestamp":1706710079.9,"tags":["t","v"]}]}})");
  Rows found = scan_timeline(timeline_of(doc), "t", "v", "");
  const std::vector<HistoryRow>& rows = found.rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].time_label, "WW52.3 23:59");
  EXPECT_EQ(rows[1].time_label, "WW04.3 14:07");
}

struct BadStamp {
  const char* name;
  const char* entry;  // the members of the check-in in the window
  const char* message;
};

void PrintTo(const BadStamp& stamp, std::ostream* os) {
  *os << stamp.name;
}

class UnusableTimestamp : public testing::TestWithParam<BadStamp> {
 protected:
  // One check-in, on trunk and tagged v1, with the case's members.
  void SetUp() override {
    doc_ = to_alist(R"({"payload":{"timeline":[{)" +
                    std::string(GetParam().entry) +
                    R"(,"tags":["trunk","v1"]}]}})");
  }
  Rows Scan(std::string_view branch, std::string_view start) {
    return scan_timeline(timeline_of(doc_), branch, start, "v2");
  }
  Document doc_;
};

TEST_P(UnusableTimestamp, InsideTheWindowEndsTheScanNamingTheCheckin) {
  ExpectFailure([&] { Scan("trunk", "v1"); }, GetParam().message);
}

TEST_P(UnusableTimestamp, OutsideTheWindowDoesNotMatter) {
  EXPECT_TRUE(Scan("trunk", "v0").rows.empty());
  EXPECT_TRUE(Scan("other", "v1").rows.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableTimestamp,
    testing::Values(
        BadStamp{"missing", R"("uuid":"abc")",
                 "check-in abc has no usable \"timestamp\" ((absent))"},
        BadStamp{"text", R"("uuid":"abc","timestamp":"1706710020")",
                 "check-in abc has no usable \"timestamp\" (\"1706710020\")"},
        BadStamp{"null_without_uuid", R"("timestamp":null)",
                 "check-in number 1 of the timeline"},
        BadStamp{"huge", R"("uuid":"abc","timestamp":1e300)",
                 "no usable \"timestamp\""},
        BadStamp{"infinite", R"("uuid":"abc","timestamp":1e400)",
                 "no usable \"timestamp\""},
        BadStamp{"beyond_int64",
                 R"("uuid":"abc","timestamp":18446744073709551615)",
                 "no usable \"timestamp\""},
        BadStamp{"no_local_time",
                 R"("uuid":"abc","timestamp":9000000000000000000)",
                 "check-in abc: timestamp 9000000000000000000 has no local "
                 "time"}),
    [](const auto& info) { return std::string(info.param.name); });

// Of two unusable check-ins in one window the oldest is told, whichever
// way each is unusable.
TEST(UnusableTimestamps, TheOldestInTheWindowIsTold) {
  const char* kNoTime = R"("timestamp":9000000000000000000)";
  const char* kText = R"("timestamp":"soon")";
  struct Case {
    const char* newer;
    const char* older;
    const char* message;
  };
  for (const Case& c : {
           Case{kText, kNoTime,
                "check-in old: timestamp 9000000000000000000 has no local "
                "time"},
           Case{kNoTime, kText,
                "check-in old has no usable \"timestamp\" (\"soon\")"},
       }) {
    Document doc =
        to_alist(R"({"payload":{"timeline":[{"uuid":"end","timestamp":1,)"
                 R"("tags":["trunk","v2"]},{"uuid":"new",)" +
                 std::string(c.newer) + R"(,"tags":["trunk"]},{"uuid":"old",)" +
                 c.older +
                 R"(,"tags":["trunk"]},{"uuid":"start","timestamp":1,)"
                 R"("tags":["trunk","v1"]}]}})");
    ExpectFailure([&] { scan_timeline(timeline_of(doc), "trunk", "v1", "v2"); },
                  c.message);
  }
}

// Rows point into their own texts, made for values that were not texts:
// those must stay where they are while more are made and when the rows move.
TEST(Rows, KeepTheTextsTheyPointIntoAcrossMoves) {
  constexpr int kCheckins = 2000;
  std::string json = R"({"payload":{"timeline":[)";
  for (int i = kCheckins - 1; i >= 0; --i) {
    json += R"({"timestamp":1,"user":)" + std::to_string(i) +
            R"(,"comment":[)" + std::to_string(i) + R"(],"tags":["trunk")" +
            (i == 0 ? R"(,"v0"]})" : "]}") + (i != 0 ? "," : "");
  }
  json += "]}}";
  Document doc = to_alist(json);
  Rows moved;
  {
    Rows found = scan_timeline(timeline_of(doc), "trunk", "v0", "v9");
    moved = std::move(found);
  }
  Rows window(std::move(moved));
  ASSERT_EQ(window.rows.size(), std::size_t{kCheckins});
  for (int i = 0; i < kCheckins; ++i) {
    const HistoryRow& row = window.rows[kCheckins - 1 - i];
    ASSERT_EQ(row.user, std::to_string(i)) << i;
    ASSERT_EQ(row.comment, "[" + std::to_string(i) + "]") << i;
  }
}

// The report is handed the rows by a move, which must not throw.
static_assert(std::is_nothrow_move_constructible_v<Rows>);
static_assert(std::is_nothrow_move_assignable_v<Rows>);

// Values the guard replaced: a run cannot store a text of 4 GiB in a test,
// so a tight limit stands in for it. The check-in stays in the report with
// the empty value in place of the text; a lost tag can lose the window.
struct Replaced {
  const char* name;
  const char* checkin;  // the middle one of three on trunk, v1.0 to v1.1
  std::vector<std::string> rows;  // user|comment, newest first
};

void PrintTo(const Replaced& replaced, std::ostream* os) {
  *os << replaced.name;
}

class GuardedScan : public testing::TestWithParam<Replaced> {};

TEST_P(GuardedScan, KeepsTheCheckinsAroundAReplacedValue) {
  ConvertOptions tight;
  tight.max_text = 16;
  std::string json =
      std::string(R"({"payload":{"timeline":[)") +
      R"({"timestamp":3,"comment":"three","tags":["trunk","v1.1"]},)" +
      GetParam().checkin +
      R"(,{"timestamp":1,"comment":"one","tags":["trunk","v1.0"]}]}})";
  Document doc = to_alist(json, tight);
  EXPECT_EQ(doc.failures(), 1u);
  Rows window = scan_timeline(timeline_of(doc), "trunk", "v1.0", "v1.1");
  std::vector<std::string> rows;
  for (const HistoryRow& row : window.rows) {
    rows.push_back(std::string(row.user) + "|" + std::string(row.comment));
  }
  EXPECT_EQ(rows, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardedScan,
    testing::Values(
        Replaced{"comment",
                 R"({"timestamp":2,"comment":"far too long for the limit",)"
                 R"("tags":["trunk"]})",
                 {"|three", "|(empty)", "|one"}},
        Replaced{"user",
                 R"({"timestamp":2,"user":"a user name far too long",)"
                 R"("comment":"two","tags":["trunk"]})",
                 {"|three", "(empty)|two", "|one"}},
        Replaced{"a tag beside the branch",
                 R"({"timestamp":2,"comment":"two",)"
                 R"("tags":["trunk","a tag far too long"]})",
                 {"|three", "|two", "|one"}},
        Replaced{"the branch, which takes the check-in off it",
                 R"({"timestamp":2,"comment":"two",)"
                 R"("tags":["a branch far too long"]})",
                 {"|three", "|one"}}));

}  // namespace
}  // namespace tagspan
