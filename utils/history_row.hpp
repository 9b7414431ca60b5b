// One report line's data: what the scan makes of a check-in.
#ifndef TAGSPAN_HISTORY_ROW_HPP_
#define TAGSPAN_HISTORY_ROW_HPP_

#include <string>
#include <string_view>

namespace tagspan {

// The user and comment are views into the tree, or into the texts made for
// values that were not texts; whoever holds a row keeps those alive.
struct HistoryRow {
  std::string_view user;
  std::string time_label;  // "WW%U.%w %H:%M" in local time: 12 characters
  std::string_view comment;
};

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_ROW_HPP_
