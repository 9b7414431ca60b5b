// The tag window: the check-ins of one branch from the one tagged with the
// start tag to the one tagged with the end tag, both included.
#ifndef TAGSPAN_HISTORY_HPP_
#define TAGSPAN_HISTORY_HPP_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "timeline.hpp"

namespace tagspan {

// One report line's data.
struct HistoryRow {
  std::string user;
  std::string time_label;  // "WW%U.%w %H:%M" in local time: 12 characters
  std::string comment;
};

// Formats `seconds` since the epoch in the process's time zone (TZ is
// honoured) as "WW%U.%w %H:%M". Throws Failure if it has no local time.
std::string time_label(std::int64_t seconds);

// The rows of the check-ins of `branch` in the window that the check-in with
// `start_tag` opens and the one with `end_tag` closes, walking `checkins` from
// its last element to its first; rows come back in list order, newest first.
// Throws Failure if a check-in in the window has no usable "timestamp".
std::vector<HistoryRow> scan_timeline(const Node* checkins,
                                      std::string_view branch,
                                      std::string_view start_tag,
                                      std::string_view end_tag);

// What one scan of fossil's timeline found.
struct History {
  std::vector<HistoryRow> rows;
  std::size_t unreadable = 0;  // values the conversion guard replaced
  std::string diagnostics;     // the guard's account of them
};

// Fetches the timeline from fossil and scans it; the rows may be incomplete
// when `unreadable` is not 0.
History extract_history(std::string_view branch, std::string_view start_tag,
                        std::string_view end_tag);

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_HPP_
