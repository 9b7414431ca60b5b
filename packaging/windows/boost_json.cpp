// Boost.JSON compiled into the Windows build from its headers: Debian ships
// the library itself for Linux only.
#include <boost/json/src.hpp>
