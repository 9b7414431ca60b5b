// Boost.JSON compiled with this build's compiler and C++ library, for a
// library (libc++) other than the one the system's was built with, and for
// Windows, for which Debian ships its headers only.
#include <boost/json/src.hpp>
