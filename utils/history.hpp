// The tag window: the check-ins of one branch from the one tagged with the
// start tag to the one tagged with the end tag, both included.
#ifndef TAGSPAN_HISTORY_HPP_
#define TAGSPAN_HISTORY_HPP_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "timeline.hpp"

namespace tagspan {

// One report line's data. The user and comment are views: into the tree
// they were found in, or into the Rows that hold the printed form of a
// value that was not a text.
struct HistoryRow {
  std::string_view user;
  std::string time_label;  // "WW%U.%w %H:%M" in local time: 12 characters
  std::string_view comment;
};

// What a scan learns about its window at no cost beyond the walk itself,
// for the note that explains a window that did not open or did not close.
struct WindowSeen {
  bool on_branch = false;     // some check-in is on the branch
  bool opened = false;        // one of them carries the start tag
  bool closed = false;        // one of them carries the end tag
  bool closed_first = false;  // the end tag came on an older one than the start
};

// The rows of a window, and the texts made for values that were not texts.
// Move-only: rows may point into `printed`, which a copy would not share;
// a move keeps every text where it is.
struct Rows {
  Rows() = default;
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  Rows(Rows&&) noexcept = default;
  Rows& operator=(Rows&&) noexcept = default;
  ~Rows() = default;

  std::vector<HistoryRow> rows;
  std::deque<std::string> printed;  // never moves what it holds
  WindowSeen seen;
};

// Every member of a check-in that the scan and the notes look up, and so the
// only ones the timeline is fetched with: a key read in history.cpp or in
// history/window_note.cpp must be here, or it reads as absent.
inline constexpr std::string_view kCheckinMembersRead[] = {
    "tags", "timestamp", "user", "comment", "uuid"};

// Formats `seconds` since the epoch in the process's time zone (TZ is
// honoured) as "WW%U.%w %H:%M". Throws Failure if it has no local time.
std::string time_label(std::int64_t seconds);

// The rows of the check-ins of `branch` in the window that the check-in with
// `start_tag` opens and the one with `end_tag` closes, walking `checkins` from
// its last element to its first; rows come back in list order, newest first.
// A check-in is on `branch` when any text in its "tags" equals it; its other
// tags are the ones that open and close the window.
// Throws Failure if a check-in in the window has no usable "timestamp". The
// rows refer to `checkins`, which must outlive them.
Rows scan_timeline(const Node* checkins, std::string_view branch,
                   std::string_view start_tag, std::string_view end_tag);

// Why no check-in can ever carry `name` in fossil's JSON timeline, which
// splits tag names at commas and drops the white space that starts a piece:
// "contains a comma, ..." or "starts with white space, ...", up to what to
// do instead; empty if one can.
std::string_view unmatchable_reason(std::string_view name);

// `name` in single quotes, for a message: a line feed in it shows as \n,
// so that the message stays one line.
std::string quoted_name(std::string_view name);

// What one scan of fossil's timeline found: the rows, and the document that
// holds their texts, so that no text is copied a second time.
struct History {
  Document document;  // its failures and diagnostics tell of lost values
  Rows window;
  std::string note;  // why the window did not open or close; empty if it did
};

// Fetches the timeline from fossil and scans it; the rows may be incomplete
// when `document.failures` is not 0. The note is worked out only when the
// window did not open or close.
History extract_history(std::string_view branch, std::string_view start_tag,
                        std::string_view end_tag);

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_HPP_
