#include "port/tz_rule.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>

namespace tagspan::port {

std::ostream& operator<<(std::ostream& out, const LocalTime& t) {
  return out << "day " << t.year_day << " weekday " << t.week_day << " "
             << t.hour << ":" << t.minute;
}

bool operator==(const LocalTime& a, const LocalTime& b) {
  return a.year_day == b.year_day && a.week_day == b.week_day &&
         a.hour == b.hour && a.minute == b.minute;
}

namespace {

TEST(TzRule, ReadsRulesAndRefusesTheRest) {
  // A positive offset lies west of Greenwich, so IST-5:30 is 5 hours 30 minutes ahead of UTC.
  // Change times may be negative or go past 24 hours, as in J300/-1:30 and 300/25.
  for (const char* rule :
       {"UTC0", "IST-5:30", "NPT-5:45", "HST10", "<+0330>-3:30",
        "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT", "EST5EDT,M3.2.0,M11.1.0",
        "AEST-10AEDT,M10.1.0,M4.1.0/3", "XXX3YYY,J60/1,J300/-1:30",
        "XXX3YYY2,59,300/25"}) {
    EXPECT_TRUE(parse_tz_rule(rule).has_value()) << rule;
  }
  // Several ranges are tried just past their edge: month 13, weekday 7, J0 where J days count from
  // 1, and day 366 where plain days run from 0 to 365.
  for (const char* other :
       {"", "UTC", "Europe/Berlin", ":Europe/Berlin", "CE-1", "CET", "CET-1C",
        "CET-1CEST,M13.1.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0",
        "CET-1CEST,J0,J300", "CET-1CEST,366,300", "CET-1CEST,M3.5.0,M10.5.0x",
        "<+05-5", "<ab>-1"}) {
    EXPECT_FALSE(parse_tz_rule(other).has_value()) << other;
  }
}

// Labels glibc gave on Linux, which the rule must give everywhere.
struct Expected {
  const char* zone;
  std::int64_t seconds;
  // Days count from 0 and Sunday is 0, so 2024-10-27, in a leap year, is day 300, weekday 0.
  LocalTime local;
};

class TzRuleLabels : public ::testing::TestWithParam<Expected> {};

TEST_P(TzRuleLabels, AreLinuxs) {
  std::optional<TzRule> rule = parse_tz_rule(GetParam().zone);
  ASSERT_TRUE(rule.has_value());
  EXPECT_EQ(local_time_under(*rule, GetParam().seconds), GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, TzRuleLabels,
    ::testing::Values(
        // Berlin: 2024-10-27 00:30 and 01:30 UTC both show 02:30.
        Expected{"CET-1CEST,M3.5.0,M10.5.0/3", 1729989000, {300, 0, 2, 30}},
        Expected{"CET-1CEST,M3.5.0,M10.5.0/3", 1729992600, {300, 0, 2, 30}},
        // 2024-03-31 00:59 and 01:00 UTC, either side of the change.
        Expected{"CET-1CEST,M3.5.0,M10.5.0/3", 1711846740, {90, 0, 1, 59}},
        Expected{"CET-1CEST,M3.5.0,M10.5.0/3", 1711846800, {90, 0, 3, 0}},
        // Sydney's summer over the new year.
        Expected{"AEST-10AEDT,M10.1.0,M4.1.0/3", 1704067200, {0, 1, 11, 0}},
        Expected{"IST-5:30", 0, {0, 4, 5, 30}},
        // 1969-12-31 12:00 UTC in Hawaii.
        Expected{"HST10", -43200, {364, 3, 2, 0}},
        // 3001-01-01 00:00 UTC in New York's rule.
        Expected{"EST5EDT,M3.2.0,M11.1.0", 32535216000, {364, 3, 19, 0}},
        // Without dates the US ones, each date on its own: either side of
        // 2024-03-10 07:00 and 2024-11-03 06:00 UTC.
        Expected{"EST5EDT", 1710053940, {69, 0, 1, 59}},
        Expected{"EST5EDT", 1710054000, {69, 0, 3, 0}},
        Expected{"EST5EDT", 1730613540, {307, 0, 1, 59}},
        Expected{"EST5EDT", 1730613600, {307, 0, 1, 0}},
        // 2024-03-20 and 2024-10-30 12:00 UTC under a start of its own.
        Expected{"EST5EDT,M4.1.0", 1710936000, {79, 3, 7, 0}},
        Expected{"EST5EDT,M4.1.0", 1730289600, {303, 3, 8, 0}}));

#ifndef _WIN32
// Where the C library reads TZ itself, every label must be its label.
class TzRuleAgainstGlibc : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
};

TEST_P(TzRuleAgainstGlibc, GivesTheSameLabels) {
  const char* zone = GetParam();
  std::optional<TzRule> rule = parse_tz_rule(zone);
  ASSERT_TRUE(rule.has_value());
  setenv("TZ", zone, 1);
  // localtime_r need not reread TZ by itself, so tzset has to follow setenv.
  tzset();
  // A failed ASSERT returns from this lambda alone, so the loops go on to the next moment.
  auto check = [&](std::int64_t seconds) {
    auto when = static_cast<std::time_t>(seconds);
    std::tm fields{};
    ASSERT_NE(localtime_r(&when, &fields), nullptr);
    LocalTime glibc{fields.tm_yday, fields.tm_wday, fields.tm_hour,
                    fields.tm_min};
    ASSERT_EQ(local_time_under(*rule, seconds), glibc)
        << zone << " at " << seconds;
  };
  // Every 7 hours 13 minutes from 1901 to 2100, then each minute around
  // every change from 1965 to 2040, where an off-by-one would hide.
  for (std::int64_t t = -2145916800; t < 4102444800; t += 25980) check(t);
  for (std::int64_t year = 1965; year <= 2040; ++year) {
    std::int64_t day_one =
        (year - 1970) * 31556952;  // a year's mean length: near enough
    // Each span starts where the previous year's ended. Its length is no multiple of 3600, so the
    // last hour runs over into the next span and leaves no gap.
    for (std::int64_t t = day_one; t < day_one + 31556952; t += 3600) {
      auto when = static_cast<std::time_t>(t);
      std::tm before{};
      std::tm after{};
      std::time_t next = when + 3600;
      localtime_r(&when, &before);
      localtime_r(&next, &after);
      // A differing flag means that a change lies between t and t + 3600.
      if (before.tm_isdst == after.tm_isdst) continue;
      for (std::int64_t s = t; s <= t + 3600; s += 60) check(s);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TzRuleAgainstGlibc,
    ::testing::Values("UTC0", "IST-5:30", "NPT-5:45", "HST10", "<+0330>-3:30",
                      "<-03>3", "<-03>+3", "CET-1CEST,M3.5.0,M10.5.0/3",
                      "AEST-10AEDT,M10.1.0,M4.1.0/3",
                      "NZST-12NZDT,M9.5.0,M4.1.0/3", "XXX3YYY,J60/1,J300/-1:30",
                      "XXX3YYY2,59,300/25", "XXX-2YYY-3:30,M1.1.0/0,M12.5.6/24",
                      "XST5XDT,M3.2.0,M11.1.0"));
#endif

}  // namespace
}  // namespace tagspan::port
