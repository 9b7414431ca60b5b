// The walk that finds the tag window in a timeline and makes its rows.
#ifndef TAGSPAN_HISTORY_SCAN_HPP_
#define TAGSPAN_HISTORY_SCAN_HPP_

#include <cstdint>
#include <string>
#include <string_view>

#include "history.hpp"
#include "timeline.hpp"

namespace tagspan {

// What a scan learns about its window at no cost beyond the walk itself,
// for the note that explains a window that did not open or did not close.
struct WindowSeen {
  bool on_branch = false;     // some check-in is on the branch
  bool opened = false;        // one of them carries the start tag
  bool closed = false;        // one of them carries the end tag
  bool closed_first = false;  // the end tag came on an older one than the start
};

// Formats `seconds` since the epoch in the process's time zone (TZ is
// honoured) as "WW%U.%w %H:%M". Throws Failure if it has no local time.
std::string time_label(std::int64_t seconds);

// The rows of the check-ins of `branch` in the window that the check-in with
// `start_tag` opens and the one with `end_tag` closes, walking `checkins` from
// its last element to its first; rows come back in list order, newest first.
// Which check-ins are on the branch and open or close the window is
// window_tags' rule. When `seen` is not null, what the walk met is left there.
// Throws Failure if a check-in in the window has no usable "timestamp". The
// rows refer to `checkins`, which must outlive them.
Rows scan_timeline(const Node* checkins, std::string_view branch,
                   std::string_view start_tag, std::string_view end_tag,
                   WindowSeen* seen = nullptr);

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_SCAN_HPP_
