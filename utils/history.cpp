#include "history.hpp"

#include <cmath>
#include <optional>

#include "history/checkin.hpp"
#include "history/scan.hpp"
#include "history/window_note.hpp"
#include "port/port.hpp"

namespace tagspan {

std::string time_label(std::int64_t seconds) {
  port::LocalTime local{};
  if (!port::local_time(seconds, &local)) {
    throw Failure("timestamp " + std::to_string(seconds) +
                  " has no local time");
  }
  // strftime's "WW%U.%w %H:%M" (weeks start on a Sunday), at less cost.
  std::string label = "WW00.0 00:00";
  auto put = [&label](std::size_t at, int value) {
    label[at] = static_cast<char>('0' + value / 10);
    label[at + 1] = static_cast<char>('0' + value % 10);
  };
  put(2, (local.year_day + 7 - local.week_day) / 7);
  label[5] = static_cast<char>('0' + local.week_day);
  put(7, local.hour);
  put(10, local.minute);
  return label;
}

namespace {

// The seconds of a "timestamp"; none if it is no number of them. The label
// shows minutes, so a fraction of a second changes nothing.
std::optional<std::int64_t> to_seconds(const Node* value) {
  if (value == nullptr) return std::nullopt;
  if (kind_of(value) == NodeKind::integer) return integer_of(value);
  double real = real_of(value);
  if (kind_of(value) != NodeKind::real || !(real >= -9.2e18 && real <= 9.2e18))
    return std::nullopt;
  return static_cast<std::int64_t>(std::floor(real));
}

std::string_view field_text(const Node* value,
                            std::deque<std::string>* printed) {
  if (!is_there(value)) return {};
  if (kind_of(value) == NodeKind::text) return text_of(value);
  return printed->emplace_back(printed_form(value));
}

// A comment without the white space that ends it when a line feed is in it
// (`fossil commit -M FILE` keeps the file's last one), so that no blank line
// follows its row; fossil's own timeline shows none either.
std::string_view without_trailing_lines(std::string_view comment) {
  std::size_t kept = comment.find_last_not_of(" \t\n\v\f\r") + 1;  // npos: 0
  if (comment.find('\n', kept) == std::string_view::npos) return comment;
  return comment.substr(0, kept);
}

std::string name_of(const Node* entry, std::size_t position) {
  const Node* uuid = member(entry, Member::uuid);
  if (uuid != nullptr && kind_of(uuid) == NodeKind::text) {
    return "check-in " + std::string(text_of(uuid));
  }
  return "check-in number " + std::to_string(position + 1) +
         " of the timeline (counting from the newest)";
}

}  // namespace

Rows scan_timeline(const Node* checkins, std::string_view branch,
                   std::string_view start_tag, std::string_view end_tag,
                   WindowSeen* seen) {
  Rows result;
  // The walk goes newest first; the oldest unusable check-in is the one told.
  std::optional<Failure> oldest_failure;
  WindowSeen walked = walk_window(
      checkins, branch, start_tag, end_tag,
      [&](const Node* entry, std::size_t i, std::size_t older) {
        if (result.rows.empty()) result.rows.reserve(older + 1);
        const Node* timestamp = member(entry, Member::timestamp);
        std::optional<std::int64_t> seconds = to_seconds(timestamp);
        if (!seconds) {
          oldest_failure.emplace(
              name_of(entry, i) + " has no usable \"timestamp\" (" +
              printed_form(timestamp) + "); fossil's answer is damaged");
          return;
        }
        std::string label;
        try {
          label = time_label(*seconds);
        } catch (const Failure& failure) {
          oldest_failure.emplace(name_of(entry, i) + ": " + failure.message());
          return;
        }
        result.rows.push_back(
            {field_text(member(entry, Member::user), &result.printed),
             std::move(label),
             without_trailing_lines(
                 field_text(member(entry, Member::comment), &result.printed))});
      });
  if (oldest_failure) throw *oldest_failure;
  if (seen != nullptr) *seen = walked;
  return result;
}

History extract_history(std::string_view branch, std::string_view start_tag,
                        std::string_view end_tag) {
  Timeline timeline = fetch_timeline(kCheckinMembersRead);
  History history;
  WindowSeen seen;
  history.window =
      scan_timeline(timeline.checkins, branch, start_tag, end_tag, &seen);
  history.note =
      window_note(timeline.checkins, branch, start_tag, end_tag, seen);
  history.document = std::move(timeline.document);
  return history;
}

}  // namespace tagspan
