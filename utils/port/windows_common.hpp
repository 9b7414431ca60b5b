// What the Windows files of the platform layer share, and the pieces of
// them that tests call.
#ifndef TAGSPAN_PORT_WINDOWS_COMMON_HPP_
#define TAGSPAN_PORT_WINDOWS_COMMON_HPP_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "port/port.hpp"

namespace tagspan::port {

// UTF-8 as UTF-16, and back; what is not valid becomes U+FFFD.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view wide);

// An environment variable as UTF-8; none if it is not set.
std::optional<std::string> environment(const wchar_t* name);

// The handle behind the C runtime's descriptor `fd`.
HANDLE handle_of(int fd);

// Windows' error code as the errno value a C library caller expects.
int errno_of(DWORD error);

// How many of the first units of `text`, at most `limit` (> 1), one write
// to the console takes: never the first half of a surrogate pair alone.
std::size_t console_slice(std::wstring_view text, std::size_t limit);

// The local time of `seconds` in `zone`, by the zone's rules for the year
// (in UTC); outside Windows' years 1601 to 30827 by its standard offset.
// False beyond the years -30000 to 30000, or if Windows cannot tell it.
bool local_time_in(const DYNAMIC_TIME_ZONE_INFORMATION& zone,
                   std::int64_t seconds, LocalTime* local);

}  // namespace tagspan::port

#endif  // TAGSPAN_PORT_WINDOWS_COMMON_HPP_
