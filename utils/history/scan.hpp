// The walk that finds the tag window in a timeline and makes its rows.
#ifndef TAGSPAN_HISTORY_SCAN_HPP_
#define TAGSPAN_HISTORY_SCAN_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history.hpp"
#include "history/checkin.hpp"
#include "timeline.hpp"

namespace tagspan {

// What the walk met, for the note on a window that did not open or close.
struct WindowSeen {
  bool on_branch = false;     // some check-in is on the branch
  bool opened = false;        // one of them carries the start tag
  bool closed = false;        // one of them carries the end tag
  bool closed_first = false;  // the end tag came on an older one than the start

  // Whether the window opened and then closed.
  bool matched() const { return opened && closed && !closed_first; }
};

// The window rule, for the scan and the notes alike: of the check-ins of
// `branch` in `checkins` (newest first), from the oldest that carries
// `start_tag` to the oldest from there on that carries `end_tag`, calls
// `in_window(entry, index, older)` for each, newest first; `older` is how
// many check-ins after it the window's last one is.
template <typename InWindow>
WindowSeen walk_window(const Node* checkins, std::string_view branch,
                       std::string_view start_tag, std::string_view end_tag,
                       InWindow in_window) {
  // Each check-in's place on the branch; the oldest start and end, from 1.
  std::vector<bool> on_branch;
  std::size_t start = 0, end = 0;
  bool any = false;
  for (const Node* entry : children_of(checkins)) {
    WindowTags found = window_tags(entry, branch, start_tag, end_tag);
    on_branch.push_back(found.on_branch);
    any = any || found.on_branch;
    if (found.on_branch && found.end) end = on_branch.size();
    if (found.on_branch && found.start) start = on_branch.size();
  }
  WindowSeen seen{any, start != 0, end != 0, start != 0 && end > start};
  if (!seen.opened || seen.closed_first) return seen;
  std::size_t i = 0;
  for (const Node* entry : children_of(checkins)) {
    ++i;
    if (i >= end && on_branch[i - 1]) in_window(entry, i - 1, start - i);
    if (i == start) break;
  }
  return seen;
}

// `seconds` since the epoch in local time (TZ honoured) as "WW%U.%w
// %H:%M". Throws Failure if it has no local time.
std::string time_label(std::int64_t seconds);

// The rows of walk_window's check-ins, newest first; what the walk met in
// `seen` unless null. Throws Failure, naming the oldest, if one has no
// usable "timestamp". The rows refer to `checkins`, which must outlive them.
Rows scan_timeline(const Node* checkins, std::string_view branch,
                   std::string_view start_tag, std::string_view end_tag,
                   WindowSeen* seen = nullptr);

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_SCAN_HPP_
