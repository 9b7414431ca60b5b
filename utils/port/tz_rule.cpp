// POSIX time zone rules, read and applied the way glibc's tzset.c does, so
// that a zone given as a rule labels a check-in alike on every system.
#include "port/tz_rule.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <initializer_list>

namespace tagspan::port {

namespace {

constexpr std::int64_t kDay = 86400;

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Takes `c` off the front of `text`; false if it is not there.
bool skip(std::string_view& text, char c) {
  if (!text.starts_with(c)) return false;
  text.remove_prefix(1);
  return true;
}

// Reads up to five digits; false if there is none.
bool read_number(std::string_view& text, int* value) {
  std::size_t n = 0;
  int result = 0;
  while (n < text.size() && n < 5 && is_digit(text[n])) {
    result = result * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0) return false;
  text.remove_prefix(n);
  *value = result;
  return true;
}

// "hh[:mm[:ss]]" as glibc's sscanf reads it: each part that is there.
void read_clock(std::string_view& text, int* hh, int* mm, int* ss) {
  if (!read_number(text, hh)) return;
  for (int* part : {mm, ss}) {
    if (text.size() < 2 || text[0] != ':' || !is_digit(text[1])) return;
    text.remove_prefix(1);
    (void)read_number(text, part);
  }
}

// A zone's name: three or more letters, or <...> of letters, digits, + and -.
bool read_name(std::string_view& text) {
  bool quoted = skip(text, '<');
  auto in_name = [quoted](char c) {
    return is_alpha(c) || (quoted && (is_digit(c) || c == '+' || c == '-'));
  };
  std::size_t n = 0;
  while (n < text.size() && in_name(text[n])) ++n;
  if (n < 3 || (quoted && !text.substr(n).starts_with('>'))) return false;
  text.remove_prefix(quoted ? n + 1 : n);
  return true;
}

// An offset west of UTC, returned as seconds east of it, clamped as glibc
// clamps it (24 hours, 59 minutes, 59 seconds).
bool read_offset(std::string_view& text, std::int32_t* east) {
  bool negative = skip(text, '-');
  if (!negative) (void)skip(text, '+');
  if (text.empty() || !is_digit(text[0])) return false;
  int hh = 0, mm = 0, ss = 0;
  read_clock(text, &hh, &mm, &ss);
  *east = (negative ? 1 : -1) *
          (std::min(ss, 59) + std::min(mm, 59) * 60 + std::min(hh, 24) * 3600);
  return true;
}

// One date of a change, after its comma: Jn, n or Mm.w.d, then /time.
bool read_change(std::string_view& text, bool is_start, TzChange* change) {
  (void)skip(text, ',');
  // A summer time without dates: the US dates since 2007.
  if (text.empty()) text = is_start ? "M3.2.0" : "M11.1.0";
  if (text[0] == 'J' || is_digit(text[0])) {
    bool julian = skip(text, 'J');
    int day = 0;
    if (!read_number(text, &day) || day > 365 || (julian && day == 0)) {
      return false;
    }
    change->kind = julian ? TzChange::Kind::julian : TzChange::Kind::zero_based;
    change->day = day;
  } else if (skip(text, 'M')) {
    int month = 0, week = 0, day = 0;
    if (!read_number(text, &month) || !skip(text, '.') ||
        !read_number(text, &week) || !skip(text, '.') ||
        !read_number(text, &day) || month < 1 || month > 12 || week < 1 ||
        week > 5 || day > 6) {
      return false;
    }
    *change = {TzChange::Kind::month_week_day, day, week, month, 0};
  } else {
    return false;
  }
  change->seconds = 7200;
  if (text.empty() || text[0] == ',') return true;
  if (!skip(text, '/') || text.empty()) return false;
  bool negative = skip(text, '-');
  int hh = 2, mm = 0, ss = 0;
  read_clock(text, &hh, &mm, &ss);
  change->seconds = (negative ? -1 : 1) * (hh * 3600 + mm * 60 + ss);
  return true;
}

// Days before each month, in a common and in a leap year.
constexpr int kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// When `change` happens in `year`, in seconds since the epoch, for a clock
// `offset` seconds east of UTC; glibc's compute_change, whose year starts
// at 1970-01-01 for every year before 1971, which the labels keep.
std::int64_t change_time(const TzChange& change, std::int64_t year,
                         std::int32_t offset) {
  std::chrono::year civil{static_cast<int>(year)};
  std::int64_t t = 0;
  if (year > 1970)
    t = std::chrono::sys_days{civil / 1 / 1}.time_since_epoch().count() * kDay;
  int leap = civil.is_leap() ? 1 : 0;
  switch (change.kind) {
    case TzChange::Kind::julian:
      t += (change.day - 1) * kDay;
      if (change.day >= 60 && leap == 1) t += kDay;
      break;
    case TzChange::Kind::zero_based:
      t += change.day * kDay;
      break;
    case TzChange::Kind::month_week_day: {
      const int* month = &kMonthStart[leap][change.month];
      t += month[-1] * kDay;
      // Zeller's congruence: the weekday of the month's first day.
      std::int64_t m1 = (change.month + 9) % 12 + 1;
      std::int64_t yy0 = change.month <= 2 ? year - 1 : year;
      std::int64_t yy1 = yy0 / 100;
      std::int64_t yy2 = yy0 % 100;
      std::int64_t dow =
          ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
      if (dow < 0) dow += 7;
      std::int64_t d = (change.day - dow + 7) % 7;
      // The week's such day, or the month's last one if it has fewer.
      int length = month[0] - month[-1];
      d += 7 * std::min<std::int64_t>(change.week - 1, (length - 1 - d) / 7);
      t += d * kDay;
      break;
    }
  }
  return t - offset + change.seconds;
}

// The day of `seconds` since the epoch.
std::chrono::sys_days day_of(std::int64_t seconds) {
  return std::chrono::floor<std::chrono::days>(
      std::chrono::sys_seconds{std::chrono::seconds{seconds}});
}

}  // namespace

std::optional<TzRule> parse_tz_rule(std::string_view tz) {
  TzRule rule{};
  if (!read_name(tz) || !read_offset(tz, &rule.standard_offset)) {
    return std::nullopt;
  }
  if (tz.empty()) return rule;
  if (!read_name(tz)) return std::nullopt;
  rule.has_summer = true;
  if (!read_offset(tz, &rule.summer_offset)) {
    rule.summer_offset = rule.standard_offset + 3600;
  }
  if (!read_change(tz, true, &rule.start) ||
      !read_change(tz, false, &rule.end) || !tz.empty()) {
    return std::nullopt;
  }
  return rule;
}

LocalTime civil_time(std::int64_t local_seconds) {
  using namespace std::chrono;
  sys_days day = day_of(local_seconds);
  sys_days new_year{year_month_day{day}.year() / January / 1};
  std::int64_t of_day = local_seconds - day.time_since_epoch().count() * kDay;
  return {static_cast<int>((day - new_year).count()),
          static_cast<int>(weekday{day}.c_encoding()),
          static_cast<int>(of_day / 3600),
          static_cast<int>(of_day % 3600 / 60)};
}

LocalTime local_time_under(const TzRule& rule, std::int64_t seconds) {
  std::int32_t offset = rule.standard_offset;
  if (rule.has_summer) {
    std::int64_t year =
        static_cast<int>(std::chrono::year_month_day{day_of(seconds)}.year());
    std::int64_t start = change_time(rule.start, year, rule.standard_offset);
    std::int64_t end = change_time(rule.end, year, rule.summer_offset);
    // Summer time over the new year (the southern hemisphere's) is the
    // rest of the year outside the two dates.
    bool summer = start > end ? (seconds < end || seconds >= start)
                              : (seconds >= start && seconds < end);
    if (summer) offset = rule.summer_offset;
  }
  return civil_time(seconds + offset);
}

}  // namespace tagspan::port
