// The note that explains, after the report, a window that did not open or
// did not close: the facts are looked up in the tree only then.
#ifndef TAGSPAN_HISTORY_WINDOW_NOTE_HPP_
#define TAGSPAN_HISTORY_WINDOW_NOTE_HPP_

#include <string>
#include <string_view>

#include "history/scan.hpp"
#include "timeline.hpp"

namespace tagspan {

// One line, without "tagspan: " or a line end, saying why the window of
// `branch` from `start_tag` to `end_tag` that a scan of `checkins` saw as
// `seen` did not open or close, with names to try instead where the timeline
// has close ones; empty when the window opened and closed.
std::string window_note(const Node* checkins, std::string_view branch,
                        std::string_view start_tag, std::string_view end_tag,
                        const WindowSeen& seen);

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_WINDOW_NOTE_HPP_
