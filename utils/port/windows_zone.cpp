// Local time on Windows: a POSIX rule in TZ, else the system's zone by the
// Win32 time zone API with the rules of each year.
#include <optional>
#include <string>

#include "port/port.hpp"
#include "port/tz_rule.hpp"
#include "port/windows_common.hpp"

namespace tagspan::port {

namespace {

constexpr std::int64_t kSecondsTo1601 = 11644473600;
constexpr std::int64_t kLastSystemTime = 910692730085;  // 30827-12-31
// Where the calendar arithmetic stops: years -30000 to 30000.
constexpr std::int64_t kCivilLimit = 884541340800;

bool in_civil_range(std::int64_t seconds) {
  return seconds >= -kCivilLimit && seconds <= kCivilLimit;
}

// TZ's rule when it holds one, else the system's zone; decided once.
struct Zone {
  std::optional<TzRule> rule;
  std::optional<DYNAMIC_TIME_ZONE_INFORMATION> system;
};

const Zone& zone() {
  static const Zone decided = [] {
    Zone z;
    if (std::optional<std::string> tz = environment(L"TZ")) {
      std::string_view value = *tz;
      if (value.starts_with(':')) value.remove_prefix(1);
      // glibc's own names of UTC, and an empty TZ, which it reads as UTC.
      z.rule = value.empty() || value == "UTC" || value == "GMT"
                   ? TzRule{}
                   : parse_tz_rule(value);
    }
    DYNAMIC_TIME_ZONE_INFORMATION system{};
    if (!z.rule &&
        GetDynamicTimeZoneInformation(&system) != TIME_ZONE_ID_INVALID) {
      z.system = system;
    }
    return z;
  }();
  return decided;
}

}  // namespace

bool local_time_in(const DYNAMIC_TIME_ZONE_INFORMATION& zone,
                   std::int64_t seconds, LocalTime* local) {
  if (!in_civil_range(seconds)) return false;
  if (seconds < -kSecondsTo1601 || seconds > kLastSystemTime) {
    *local = civil_time(seconds - std::int64_t{zone.Bias} * 60);
    return true;
  }
  auto ticks = static_cast<std::uint64_t>(seconds + kSecondsTo1601) * 10000000;
  FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME here{};
  TIME_ZONE_INFORMATION year_rules{};
  // The rules of the check-in's own year: a zone's dates and offsets
  // change over the years.
  if (FileTimeToSystemTime(&file, &utc) == 0 ||
      GetTimeZoneInformationForYear(
          utc.wYear, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&zone),
          &year_rules) == 0 ||
      SystemTimeToTzSpecificLocalTime(&year_rules, &utc, &here) == 0) {
    return false;
  }
  if (SystemTimeToFileTime(&here, &file) == 0) return false;
  ticks = std::uint64_t{file.dwHighDateTime} << 32 | file.dwLowDateTime;
  *local =
      civil_time(static_cast<std::int64_t>(ticks / 10000000) - kSecondsTo1601);
  return true;
}

bool local_time(std::int64_t seconds, LocalTime* local) {
  const Zone& z = zone();
  if (!z.rule) return z.system && local_time_in(*z.system, seconds, local);
  if (!in_civil_range(seconds)) return false;
  *local = local_time_under(*z.rule, seconds);
  return true;
}

std::string time_zone_note() {
  std::optional<std::string> tz = environment(L"TZ");
  if (!tz || zone().rule) return "";
  return "TZ is '" + *tz +
         "', which is no POSIX time zone rule, and Windows reads no other "
         "kind: the times are in the system's time zone (unset TZ for it, "
         "or give a rule such as CET-1CEST,M3.5.0,M10.5.0/3)";
}

}  // namespace tagspan::port
