// A POSIX time zone rule, the form TZ takes without a time zone database
// ("CET-1CEST,M3.5.0,M10.5.0/3", "IST-5:30"), read and applied as glibc
// does. Windows has no such database; the Windows port reads TZ with this.
#ifndef TAGSPAN_PORT_TZ_RULE_HPP_
#define TAGSPAN_PORT_TZ_RULE_HPP_

#include <cstdint>
#include <optional>
#include <string_view>

#include "port/port.hpp"

namespace tagspan::port {

// When one change of a zone's offset happens in a year.
struct TzChange {
  enum class Kind { julian, zero_based, month_week_day } kind;
  int day;    // 1-365 (julian: never Feb 29), 0-365 (zero_based), 0-6
  int week;   // 1-5, 5 the last (month_week_day)
  int month;  // 1-12 (month_week_day)
  std::int32_t seconds;  // the local time of the change, -167 to 167 hours
};

struct TzRule {
  std::int32_t standard_offset;  // seconds east of UTC
  bool has_summer = false;
  std::int32_t summer_offset = 0;  // seconds east of UTC
  TzChange start{};                // into summer time, in standard time
  TzChange end{};                  // out of it, in summer time
};

// `tz` read as a POSIX rule: a name of three or more letters (or <+0530>),
// an offset west of UTC, and optionally a summer time name, offset and
// dates; a summer time without dates takes the US dates of today
// (M3.2.0,M11.1.0). Empty if `tz` is no such rule.
std::optional<TzRule> parse_tz_rule(std::string_view tz);

// The local time of `seconds` since 1970-01-01 UTC under `rule`. The dates
// of summer time are those of the year `seconds` falls in, in UTC.
LocalTime local_time_under(const TzRule& rule, std::int64_t seconds);

// The LocalTime of `seconds` since 1970-01-01 of a local clock, with no
// zone: the calendar arithmetic alone.
LocalTime civil_time(std::int64_t local_seconds);

}  // namespace tagspan::port

#endif  // TAGSPAN_PORT_TZ_RULE_HPP_
