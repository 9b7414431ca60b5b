// Where fossil's answer keeps its check-ins, {"payload":{"timeline":[...]}},
// for the builder, which recognises the check-ins as they stream in, and
// for the lookup of the finished tree.
#ifndef TAGSPAN_TIMELINE_ANSWER_SHAPE_HPP_
#define TAGSPAN_TIMELINE_ANSWER_SHAPE_HPP_

#include <cstdint>
#include <string_view>

#include "timeline.hpp"

namespace tagspan::detail {

inline constexpr std::string_view kPayloadKey = "payload";
inline constexpr std::string_view kTimelineKey = "timeline";

// Where a container stands in that shape.
enum class Place : std::uint8_t { other, root, payload, timeline, checkin };

// The place of a container of `kind` opened inside one at `parent`, or as
// the whole answer when `top`; `has_key(name)` tells whether its key is
// `name`, and is asked only for the few containers around the check-ins.
template <typename HasKey>
Place place_of_container(bool top, Place parent, NodeKind kind,
                         HasKey has_key) {
  if (top) return kind == NodeKind::alist ? Place::root : Place::other;
  switch (parent) {
    case Place::root:
      return kind == NodeKind::alist && has_key(kPayloadKey) ? Place::payload
                                                             : Place::other;
    case Place::payload:
      return kind == NodeKind::list && has_key(kTimelineKey) ? Place::timeline
                                                             : Place::other;
    case Place::timeline:
      return kind == NodeKind::alist ? Place::checkin : Place::other;
    default:
      return Place::other;
  }
}

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_ANSWER_SHAPE_HPP_
