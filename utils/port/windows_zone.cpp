// Local time on Windows: a POSIX rule in TZ, else the system's zone by the
// Win32 time zone API with the rules of each year.
#include "port/windows_zone.hpp"

#include <optional>
#include <string>

#include "port/port.hpp"
#include "port/tz_rule.hpp"
#include "port/windows_common.hpp"

namespace tagspan::port {

namespace {

constexpr std::int64_t kSecondsTo1601 = 11644473600;
// The years SYSTEMTIME holds; outside them the zone's standard offset.
constexpr std::int64_t kFirstSystemTime = -kSecondsTo1601;
constexpr std::int64_t kLastSystemTime = 910692730085;  // 30827-12-31
// Where the calendar arithmetic stops: years -30000 to 30000.
constexpr std::int64_t kCivilLimit = 884541340800;

// How local time is found: TZ's rule when it holds one, else the system's
// zone. Decided once.
struct Zone {
  std::optional<TzRule> rule;
  DYNAMIC_TIME_ZONE_INFORMATION system{};
  bool has_system = false;
};

const Zone& zone() {
  static const Zone decided = [] {
    Zone z;
    std::optional<std::string> tz = environment(L"TZ");
    if (tz.has_value()) {
      std::string_view value = *tz;
      if (!value.empty() && value[0] == ':') value.remove_prefix(1);
      // glibc's own names of UTC, and an empty TZ, which it reads as UTC.
      if (value.empty() || value == "UTC" || value == "GMT") {
        z.rule = TzRule{};
      } else {
        z.rule = parse_tz_rule(value);
      }
    }
    if (!z.rule.has_value()) {
      z.has_system =
          GetDynamicTimeZoneInformation(&z.system) != TIME_ZONE_ID_INVALID;
    }
    return z;
  }();
  return decided;
}

std::int64_t to_unix(const SYSTEMTIME& time) {
  FILETIME file{};
  if (SystemTimeToFileTime(&time, &file) == 0) return 0;
  ULARGE_INTEGER ticks{};
  ticks.LowPart = file.dwLowDateTime;
  ticks.HighPart = file.dwHighDateTime;
  return static_cast<std::int64_t>(ticks.QuadPart / 10000000) - kSecondsTo1601;
}

}  // namespace

bool local_time_in(const DYNAMIC_TIME_ZONE_INFORMATION& system,
                   std::int64_t seconds, LocalTime* local) {
  if (seconds < -kCivilLimit || seconds > kCivilLimit) return false;
  if (seconds < kFirstSystemTime || seconds > kLastSystemTime) {
    *local = civil_time(seconds - std::int64_t{system.Bias} * 60);
    return true;
  }
  ULARGE_INTEGER ticks{};
  ticks.QuadPart =
      static_cast<unsigned long long>(seconds + kSecondsTo1601) * 10000000;
  FILETIME file{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME utc{};
  SYSTEMTIME here{};
  TIME_ZONE_INFORMATION year_rules{};
  // The rules of the check-in's own year: a zone's dates and offsets
  // change over the years.
  if (FileTimeToSystemTime(&file, &utc) == 0 ||
      GetTimeZoneInformationForYear(
          utc.wYear, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&system),
          &year_rules) == 0 ||
      SystemTimeToTzSpecificLocalTime(&year_rules, &utc, &here) == 0) {
    return false;
  }
  // Seconds are dropped: the label shows minutes.
  here.wSecond = 0;
  here.wMilliseconds = 0;
  *local = civil_time(to_unix(here));
  return true;
}

bool local_time(std::int64_t seconds, LocalTime* local) {
  const Zone& z = zone();
  if (z.rule.has_value()) {
    if (seconds < -kCivilLimit || seconds > kCivilLimit) return false;
    *local = local_time_under(*z.rule, seconds);
    return true;
  }
  if (!z.has_system) return false;
  return local_time_in(z.system, seconds, local);
}

std::string time_zone_note() {
  std::optional<std::string> tz = environment(L"TZ");
  if (!tz.has_value() || zone().rule.has_value()) return "";
  return "TZ is '" + *tz +
         "', which is no POSIX time zone rule, and Windows reads no other "
         "kind: the times are in the system's time zone (unset TZ for it, "
         "or give a rule such as CET-1CEST,M3.5.0,M10.5.0/3)";
}

}  // namespace tagspan::port
