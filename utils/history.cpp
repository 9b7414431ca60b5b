#include "history.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "history/window_note.hpp"

namespace tagspan {

namespace {

// Writes `n`, from 0 to 99, as two digits at `at`.
void put_two_digits(char* at, int n) {
  at[0] = static_cast<char>('0' + n / 10);
  at[1] = static_cast<char>('0' + n % 10);
}

}  // namespace

std::string time_label(std::int64_t seconds) {
  std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (when != seconds || localtime_r(&when, &local) == nullptr) {
    throw Failure("timestamp " + std::to_string(seconds) +
                  " has no local time");
  }
  // strftime's "WW%U.%w %H:%M", written out: strftime costs more than the
  // rest of a row. %U counts the weeks that start on a Sunday.
  char label[] = "WW00.0 00:00";
  put_two_digits(label + 2, (local.tm_yday - local.tm_wday + 7) / 7);
  label[5] = static_cast<char>('0' + local.tm_wday);
  put_two_digits(label + 7, local.tm_hour);
  put_two_digits(label + 10, local.tm_min);
  return {label, sizeof label - 1};
}

namespace {

// Seconds since the epoch of a "timestamp" value; false if it is no number
// of seconds that a time label can be made of.
bool to_seconds(const Node* value, std::int64_t* seconds) {
  if (value == nullptr) return false;
  switch (kind_of(value)) {
    case NodeKind::integer:
      *seconds = integer_of(value);
      return true;
    case NodeKind::real: {
      // The label shows minutes, so a fraction of a second changes nothing.
      double real = real_of(value);
      if (!(real >= -9.2e18 && real <= 9.2e18)) return false;
      *seconds = static_cast<std::int64_t>(std::floor(real));
      return true;
    }
    default:
      return false;
  }
}

std::string_view field_text(const Node* value,
                            std::deque<std::string>* printed) {
  if (!is_there(value)) return {};
  if (kind_of(value) == NodeKind::text) return text_of(value);
  return printed->emplace_back(printed_form(value));
}

std::string name_of(const Node* entry, std::size_t position) {
  const Node* uuid = alist_ref("uuid", entry);
  if (uuid != nullptr && kind_of(uuid) == NodeKind::text) {
    return "check-in " + std::string(text_of(uuid));
  }
  return "check-in number " + std::to_string(position + 1) +
         " of the timeline (counting from the newest)";
}

// What one check-in's list of tags says: whether it is on the branch, and
// whether its other elements, its window tags, hold the start or end tag.
struct TagsFound {
  bool on_branch = false;
  bool start = false;
  bool end = false;
};

// Fossil lists a check-in's tags in the order it recorded them, so the
// branch can be anywhere: commit-time tags come before it.
TagsFound find_tags(const Node* tags, std::string_view branch,
                    std::string_view start_tag, std::string_view end_tag) {
  TagsFound found;
  for (const Node* t : children_of(tags)) {
    if (kind_of(t) != NodeKind::text) continue;
    std::string_view name = text_of(t);
    if (name == branch) {
      found.on_branch = true;
    } else {
      found.start = found.start || name == start_tag;
      found.end = found.end || name == end_tag;
    }
  }
  return found;
}

}  // namespace

Rows scan_timeline(const Node* checkins, std::string_view branch,
                   std::string_view start_tag, std::string_view end_tag) {
  // fossil lists the newest first; the walk goes from the oldest.
  std::vector<const Node*> entries;
  for (const Node* e : children_of(checkins)) entries.push_back(e);
  bool started = false;
  bool ended = false;
  Rows result;
  std::vector<HistoryRow>& rows = result.rows;
  // Room for every check-in up front: only the pages the rows fill are ever
  // touched, where growing by doubling would copy into fresh memory again
  // and again.
  rows.reserve(entries.size());
  for (std::size_t i = entries.size(); i-- > 0;) {
    const Node* entry = entries[i];
    const Node* tags = alist_ref("tags", entry);
    // An object is never a list of tags.
    if (tags == nullptr || kind_of(tags) != NodeKind::list) continue;
    TagsFound found = find_tags(tags, branch, start_tag, end_tag);
    if (!found.on_branch) continue;
    result.seen.on_branch = true;
    if (found.start && !started) {
      started = true;
      result.seen.closed_first = ended;
    }
    if (started && !ended) {
      const Node* timestamp = alist_ref("timestamp", entry);
      std::int64_t seconds = 0;
      if (!to_seconds(timestamp, &seconds)) {
        throw Failure(name_of(entry, i) + " has no usable \"timestamp\" (" +
                      printed_form(timestamp) +
                      "); fossil's answer is damaged");
      }
      std::string label;
      try {
        label = time_label(seconds);
      } catch (const Failure& failure) {
        throw Failure(name_of(entry, i) + ": " + failure.message());
      }
      rows.push_back(
          {field_text(alist_ref("user", entry), &result.printed),
           std::move(label),
           field_text(alist_ref("comment", entry), &result.printed)});
    }
    if (found.end) ended = true;
  }
  std::reverse(rows.begin(), rows.end());
  result.seen.opened = started;
  result.seen.closed = ended;
  return result;
}

std::string_view unmatchable_reason(std::string_view name) {
  if (name.find(',') != std::string_view::npos) {
    return "contains a comma, and fossil's JSON timeline splits names at "
           "commas, so no check-in can match it; use a name without commas";
  }
  // fossil's own isspace: space, and tab to carriage return.
  if (!name.empty() &&
      (name[0] == ' ' || (name[0] >= '\t' && name[0] <= '\r'))) {
    return "starts with white space, which fossil's JSON timeline drops "
           "from names, so no check-in can match it; use a name without "
           "leading white space";
  }
  return {};
}

std::string quoted_name(std::string_view name) {
  std::string text;
  text.reserve(name.size() + 2);
  text += '\'';
  for (char c : name) {
    if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  text += '\'';
  return text;
}

History extract_history(std::string_view branch, std::string_view start_tag,
                        std::string_view end_tag) {
  Timeline timeline = fetch_timeline(kCheckinMembersRead);
  History history;
  history.window = scan_timeline(timeline.checkins, branch, start_tag, end_tag);
  history.note = window_note(timeline.checkins, branch, start_tag, end_tag,
                             history.window.seen);
  history.document = std::move(timeline.document);
  return history;
}

}  // namespace tagspan
