// Local time in one of Windows' own time zones, by the rules of each year;
// apart from local_time so that tests can name the zone.
#ifndef TAGSPAN_PORT_WINDOWS_ZONE_HPP_
#define TAGSPAN_PORT_WINDOWS_ZONE_HPP_

#include <cstdint>

#include "port/port.hpp"
#include "port/windows_common.hpp"

namespace tagspan::port {

// The local time of `seconds` since 1970-01-01 UTC in `zone`, with the
// zone's rules for the year it falls in (in UTC); outside the years 1601 to
// 30827, which Windows' calendar holds, the zone's standard offset. False
// beyond the years -30000 to 30000, or if Windows cannot tell it.
bool local_time_in(const DYNAMIC_TIME_ZONE_INFORMATION& zone,
                   std::int64_t seconds, LocalTime* local);

}  // namespace tagspan::port

#endif  // TAGSPAN_PORT_WINDOWS_ZONE_HPP_
