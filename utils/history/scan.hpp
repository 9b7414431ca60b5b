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

// The window rule, for the scan and the notes alike: walks `checkins`
// (newest first) from the oldest, and calls `in_window(entry, index)` for
// each check-in of `branch` from the first that carries `start_tag` to the
// first from there that carries `end_tag`.
template <typename InWindow>
WindowSeen walk_window(const Node* checkins, std::string_view branch,
                       std::string_view start_tag, std::string_view end_tag,
                       InWindow in_window) {
  std::vector<const Node*> newest_first;
  for (const Node* e : children_of(checkins)) newest_first.push_back(e);
  WindowSeen seen;
  for (std::size_t i = newest_first.size(); i-- > 0;) {
    const Node* entry = newest_first[i];
    WindowTags found = window_tags(entry, branch, start_tag, end_tag);
    if (!found.on_branch) continue;
    seen.on_branch = true;
    if (found.start && !seen.opened) {
      seen.opened = true;
      seen.closed_first = seen.closed;
    }
    if (seen.opened && !seen.closed) in_window(entry, i);
    if (found.end) seen.closed = true;
  }
  return seen;
}

// `seconds` since the epoch in local time (TZ honoured) as "WW%U.%w
// %H:%M". Throws Failure if it has no local time.
std::string time_label(std::int64_t seconds);

// The rows of walk_window's check-ins, newest first; what the walk met in
// `seen` unless null. Throws Failure if one has no usable "timestamp". The
// rows refer to `checkins`, which must outlive them.
Rows scan_timeline(const Node* checkins, std::string_view branch,
                   std::string_view start_tag, std::string_view end_tag,
                   WindowSeen* seen = nullptr);

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_SCAN_HPP_
