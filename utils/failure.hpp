// What ends a run: a failure that carries its message for the user, and the
// message for whatever else ended it.
#ifndef TAGSPAN_FAILURE_HPP_
#define TAGSPAN_FAILURE_HPP_

#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tagspan {

// The message for a lack of memory, wherever it struck.
inline constexpr std::string_view kOutOfMemory =
    "out of memory; free some memory, or raise the limit on it (ulimit -v), "
    "and run tagspan again";

// A failure that ends the run; message() is what the user is shown, whole:
// it may quote fossil's text, NULs included, where what() stops at one.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message)
      : std::runtime_error(message),
        message_(std::make_shared<const std::string>(message)) {}
  const std::string& message() const { return *message_; }

 private:
  std::shared_ptr<const std::string> message_;  // copied without throwing
};

// The message for a run ended by `error`: a Failure's own, kOutOfMemory, or
// for any other exception that it is an internal error, with its what().
inline std::string message_for(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
    return failure->message();
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return std::string(kOutOfMemory);
  }
  return std::string("internal error (") + error.what() +
         "); please report it with the command that led to it";
}

}  // namespace tagspan

#endif  // TAGSPAN_FAILURE_HPP_
