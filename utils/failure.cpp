// The words for what ends a run.
#include "failure.hpp"

#include <new>

namespace tagspan {

std::string message_for(const std::exception& error) {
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
