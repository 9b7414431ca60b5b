// What the scan and the notes read of a check-in: its members, named once,
// and the rule that puts it on a branch and inside a window.
#ifndef TAGSPAN_HISTORY_CHECKIN_HPP_
#define TAGSPAN_HISTORY_CHECKIN_HPP_

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "timeline.hpp"

namespace tagspan {

// The members of a check-in that are read, only through member(), so a
// member that is not fetched cannot be named.
enum class Member : std::size_t { tags, timestamp, user, comment, uuid };

// The key of each Member, indexed by it: the members the timeline is
// fetched with.
inline constexpr std::string_view kCheckinMembersRead[] = {
    "tags", "timestamp", "user", "comment", "uuid"};
static_assert(std::size(kCheckinMembersRead) ==
                  static_cast<std::size_t>(Member::uuid) + 1,
              "one key for each Member");

// The value of `which` in the check-in `entry`; absent if it has none.
inline const Node* member(const Node* entry, Member which) {
  return alist_ref(kCheckinMembersRead[static_cast<std::size_t>(which)], entry);
}

// Whether a check-in is on the branch, and whether its other tags hold the
// start or the end tag.
struct WindowTags {
  bool on_branch = false;
  bool start = false;
  bool end = false;
};

// Calls `visit(name)` for each text in the check-in's "tags". An object is
// never a list of tags.
template <typename Visit>
void for_each_tag(const Node* entry, Visit visit) {
  const Node* tags = member(entry, Member::tags);
  if (tags == nullptr || kind_of(tags) != NodeKind::list) return;
  for (const Node* t : children_of(tags)) {
    if (kind_of(t) == NodeKind::text) visit(text_of(t));
  }
}

// A check-in is on `branch` when any text in its "tags" equals it: fossil
// lists tags in no fixed order.
inline WindowTags window_tags(const Node* entry, std::string_view branch,
                              std::string_view start_tag,
                              std::string_view end_tag) {
  // Byte by byte: tags are short, and a call to memcmp cost more than this.
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::mismatch(a, b).in1 == a.end();
  };
  WindowTags found;
  for_each_tag(entry, [&](std::string_view name) {
    if (same(name, branch)) {
      found.on_branch = true;
    } else {
      found.start = found.start || same(name, start_tag);
      found.end = found.end || same(name, end_tag);
    }
  });
  return found;
}

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_CHECKIN_HPP_
