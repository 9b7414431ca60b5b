// Boost.JSON compiled with this build's compiler and C++ library, for a
// library (libc++) other than the one the system's was built with.
#include <boost/json/src.hpp>
