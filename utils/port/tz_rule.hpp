// A POSIX time zone rule ("CET-1CEST,M3.5.0,M10.5.0/3", "IST-5:30"), read
// and applied as glibc does: the only kind of TZ the Windows port reads.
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

// `tz` as a POSIX rule: a name (three letters or more, or <+0530>), an
// offset west of UTC, then optionally summer time's name, offset and dates
// (without dates the US ones, M3.2.0,M11.1.0); empty if it is none.
std::optional<TzRule> parse_tz_rule(std::string_view tz);

// The local time of `seconds` since 1970-01-01 UTC under `rule`, with the
// summer dates of the year it falls in (in UTC).
LocalTime local_time_under(const TzRule& rule, std::int64_t seconds);

// The LocalTime of `local_seconds` since 1970-01-01 on a local clock.
LocalTime civil_time(std::int64_t local_seconds);

}  // namespace tagspan::port

#endif  // TAGSPAN_PORT_TZ_RULE_HPP_
