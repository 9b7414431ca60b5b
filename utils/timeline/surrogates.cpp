// Broken UTF-16 surrogate escapes in fossil's strings, mended on their way
// to the parser.
#include "timeline/surrogates.hpp"

#include <cstring>

namespace tagspan::detail {

namespace {

constexpr std::size_t kEscapeSize = 6;  // \uXXXX
constexpr std::size_t kNone = std::string_view::npos;

bool may_start_at(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && text[at] == '\\' && text[at + 1] == 'u' &&
         (text[at + 2] | 0x20) == 'd';
}

}  // namespace

// A backslash is rare in fossil's answer, and memchr finds it fast.
std::size_t next_surrogate_candidate(std::string_view text, std::size_t from) {
  for (std::size_t i = text.find('\\', from); i != kNone;
       i = text.find('\\', i + 1)) {
    if (may_start_at(text, i)) return i;
  }
  return kNone;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of the four hex digits at `p`; -1 if they are not all hex.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = hex_digit(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high(int unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}
bool is_low(int unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

// Whether `rest`, shorter than an escape, can still become a low surrogate
// escape: \u, d, c to f, two hex digits.
bool may_become_low(std::string_view rest) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    char lower = static_cast<char>(c | 0x20);
    bool fits = i == 0   ? c == '\\'
                : i == 1 ? c == 'u'
                : i == 2 ? lower == 'd'
                : i == 3 ? lower >= 'c' && lower <= 'f'
                         : hex_digit(c) >= 0;
    if (!fits) return false;
  }
  return true;
}

// Whether an odd run of backslashes ends `text`, given whether one ended
// just before it.
bool odd_after(std::string_view text, bool before) {
  std::size_t last = text.find_last_not_of('\\');
  if (last == kNone) return before != (text.size() % 2 == 1);
  return (text.size() - 1 - last) % 2 == 1;
}

}  // namespace

bool Surrogates::may_hold_surrogates(std::string_view text) {
  return next_surrogate_candidate(text, 0) != kNone;
}

std::string_view Surrogates::mend(std::string_view chunk) {
  carried_ = held_.size();
  if (held_.empty()) {
    // The usual case: no surrogate escape, and no escape cut off at the end.
    bool may_end_in_escape =
        !chunk.empty() &&
        (chunk.back() == '\\' ||
         (chunk.size() >= 2 && chunk[chunk.size() - 2] == '\\'));
    if (!may_end_in_escape && !may_hold_surrogates(chunk)) {
      odd_backslashes_ = odd_after(chunk, odd_backslashes_);
      return chunk;
    }
    return mend_text(chunk, false);
  }
  out_.assign(held_);
  out_.append(chunk);
  held_.clear();
  return mend_text(out_, false);
}

std::string_view Surrogates::flush() {
  carried_ = held_.size();
  if (held_.empty()) return {};
  out_.assign(held_);
  held_.clear();
  return mend_text(out_, true);
}

std::string_view Surrogates::mend_text(std::string_view text, bool at_end) {
  const bool before = odd_backslashes_;
  bool copied = text.data() == out_.data();
  // Whether the backslash at `at` starts an escape: an even run of
  // backslashes goes before it.
  auto starts_escape = [&](std::size_t at) {
    std::size_t run = 0;
    while (run < at && text[at - 1 - run] == '\\') ++run;
    bool odd = run % 2 == 1;
    return run == at ? odd == before : !odd;
  };
  auto replace = [&](std::size_t at) {
    if (!copied) {
      out_.assign(text);
      text = out_;
      copied = true;
    }
    std::memcpy(out_.data() + at + 2, "fffd", 4);
  };
  std::size_t keep = text.size();  // the bytes the parser may take
  std::size_t step = 1;
  for (std::size_t at = next_surrogate_candidate(text, 0); at != kNone;
       at = next_surrogate_candidate(text, at + step)) {
    step = 1;
    if (!starts_escape(at)) continue;
    if (at + kEscapeSize > text.size()) {
      if (!at_end) {
        keep = at;
        break;
      }
      continue;
    }
    int unit = hex4(text.data() + at + 2);
    if (is_low(unit)) {
      // Halves of pairs are passed over with their high one.
      replace(at);
      step = kEscapeSize;
      continue;
    }
    if (!is_high(unit)) continue;
    std::size_t next = at + kEscapeSize;
    if (next + kEscapeSize <= text.size()) {
      bool paired = text[next] == '\\' && text[next + 1] == 'u' &&
                    is_low(hex4(text.data() + next + 2));
      if (paired) {
        step = 2 * kEscapeSize;
        continue;
      }
    } else if (!at_end && may_become_low(text.substr(next))) {
      keep = at;
      break;
    }
    replace(at);
    step = kEscapeSize;
  }
  if (!at_end && keep == text.size()) {
    // An escape cut off before its third byte.
    std::size_t n = text.size();
    if (n >= 1 && text[n - 1] == '\\' && starts_escape(n - 1)) {
      keep = n - 1;
    } else if (n >= 2 && text[n - 2] == '\\' && text[n - 1] == 'u' &&
               starts_escape(n - 2)) {
      keep = n - 2;
    }
  }
  held_.assign(text.substr(keep));
  std::string_view result = text.substr(0, keep);
  odd_backslashes_ = odd_after(result, before);
  return result;
}

}  // namespace tagspan::detail
