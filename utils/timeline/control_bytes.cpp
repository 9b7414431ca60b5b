// Control characters that fossil writes raw inside its JSON strings, escaped
// on their way to the parser.
#include "timeline/control_bytes.hpp"

namespace tagspan::detail {

namespace {

constexpr std::size_t kEscapeSize = 6;  // \u00XX

// Without a branch, so that has_control_bytes' loop is vectorised.
bool forbidden(unsigned char c) {
  return (c < 0x20) & (c != '\t') & (c != '\n') & (c != '\r');
}

}  // namespace

// Every byte of fossil's answer passes here: each block is tested without
// a branch, which compilers turn into vector instructions.
bool has_control_bytes(std::string_view text) {
  constexpr std::size_t kBlock = 64;
  std::size_t i = 0;
  for (; i + kBlock <= text.size(); i += kBlock) {
    unsigned found = 0;
    for (std::size_t j = i; j < i + kBlock; ++j) {
      found |= forbidden(static_cast<unsigned char>(text[j]));
    }
    if (found != 0) return true;
  }
  for (; i < text.size(); ++i) {
    if (forbidden(static_cast<unsigned char>(text[i]))) return true;
  }
  return false;
}

namespace {

// The run of backslashes that ends `text`, added to `before` if it is all
// backslashes.
std::size_t trailing_backslashes(std::string_view text, std::size_t before) {
  std::size_t last = text.find_last_not_of('\\');
  if (last == std::string_view::npos) return before + text.size();
  return text.size() - 1 - last;
}

}  // namespace

std::string_view ControlBytes::escape(std::string_view chunk) {
  positions_.clear();
  if (!has_control_bytes(chunk)) {
    backslashes_ = trailing_backslashes(chunk, backslashes_);
    return chunk;
  }
  escaped_.clear();
  escaped_.reserve(chunk.size() + kEscapeSize * 8);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    auto c = static_cast<unsigned char>(chunk[i]);
    if (c == '\\') {
      ++backslashes_;
    } else {
      bool escaped_by_backslash = backslashes_ % 2 == 1;
      backslashes_ = 0;
      if (forbidden(c) && !escaped_by_backslash) {
        positions_.push_back(i);
        const char escape[kEscapeSize] = {'\\', 'u',          '0',
                                          '0',  kHex[c >> 4], kHex[c & 0xf]};
        escaped_.append(escape, kEscapeSize);
        continue;
      }
    }
    escaped_ += chunk[i];
  }
  return escaped_;
}

std::size_t ControlBytes::original_offset(std::size_t at) const {
  // Escape k starts at its byte's position plus the 5 bytes each earlier
  // escape added.
  std::size_t added = 0;
  for (std::size_t position : positions_) {
    std::size_t start = position + added;
    if (at < start) break;
    if (at < start + kEscapeSize) return position;
    added += kEscapeSize - 1;
  }
  return at - added;
}

}  // namespace tagspan::detail
