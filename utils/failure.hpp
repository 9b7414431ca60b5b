// What ends a run: a failure that carries its message for the user, and the
// message for whatever else ended it.
#ifndef TAGSPAN_FAILURE_HPP_
#define TAGSPAN_FAILURE_HPP_

#include <exception>
#include <stdexcept>
#include <string>

namespace tagspan {

// A failure that ends the run; what() is the message shown to the user.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The message for a run ended by `error`: a Failure's own words; for a lack
// of memory, wherever it struck, "out of memory" and what to do; for any
// other exception, that it is an internal error and its what().
std::string message_for(const std::exception& error);

}  // namespace tagspan

#endif  // TAGSPAN_FAILURE_HPP_
