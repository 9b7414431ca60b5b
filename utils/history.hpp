// The tag window: the check-ins of one branch from the one tagged with the
// start tag to the one tagged with the end tag, both included.
#ifndef TAGSPAN_HISTORY_HPP_
#define TAGSPAN_HISTORY_HPP_

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "history_row.hpp"
#include "timeline.hpp"

namespace tagspan {

// The rows of a window, and the texts made for values that were not texts,
// which rows may point into: move-only, as a copy would not share them.
struct Rows {
  Rows() = default;
  Rows(Rows&&) noexcept = default;
  Rows& operator=(Rows&&) noexcept = default;

  std::vector<HistoryRow> rows;
  std::deque<std::string> printed;  // never moves what it holds
};

// What one scan found: the rows, and the document that holds their texts.
struct History {
  Document document;  // its failures and diagnostics tell of lost values
  Rows window;
  std::string note;  // why the window did not open or close; empty if it did
};

// Fetches the timeline and scans it; the rows may be incomplete when
// `document.failures()` is not 0.
History extract_history(std::string_view branch, std::string_view start_tag,
                        std::string_view end_tag);

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_HPP_
