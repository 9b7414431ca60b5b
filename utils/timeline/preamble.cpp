// Lines of text that fossil prints before its JSON document, passed on.
#include "timeline/preamble.hpp"

#include <cstring>

namespace tagspan::detail {

namespace {

// White space, or a byte that may begin a JSON value other than a word
// (true, false, null).
bool begins_json(char c) {
  return std::strchr(" \t\r\n{[\"-0123456789", c) != nullptr && c != '\0';
}

}  // namespace

Preamble::Part Preamble::take(std::string_view chunk, std::size_t offset) {
  switch (state_) {
    case State::done:
      if (!held_.empty()) std::string().swap(held_);
      return {chunk, offset, {}};
    case State::first:
      if (chunk.empty()) return {};
      if (begins_json(chunk.front())) {
        state_ = State::done;
        return {chunk, offset, {}};
      }
      state_ = State::looking;
      break;
    case State::looking:
      break;
  }
  held_.append(chunk);
  // Each line start within the limit, once the byte there has come.
  for (;;) {
    std::size_t newline = held_.find('\n', next_line_);
    if (newline == std::string::npos || newline + 1 >= kPreambleLimit) {
      next_line_ = held_.size();
      break;
    }
    std::size_t line = newline + 1;
    if (line == held_.size()) {
      next_line_ = newline;  // the byte after it is yet to come
      break;
    }
    if (held_[line] == '{') {
      state_ = State::done;
      std::string_view held = held_;
      return {held.substr(line), line, held.substr(0, line)};
    }
    next_line_ = line;
  }
  if (held_.size() >= kPreambleLimit) return finish();
  return {};
}

Preamble::Part Preamble::finish() {
  if (state_ != State::looking) return {};
  state_ = State::done;
  return {held_, 0, {}};
}

}  // namespace tagspan::detail
