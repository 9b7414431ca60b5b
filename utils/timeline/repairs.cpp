// fossil's loose JSON made fit for basic_parser on its way in.
#include "timeline/repairs.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace tagspan::detail {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::size_t kEscapeSize = 6;  // \uXXXX

// Without a branch, so that next_control_byte's loop is vectorised.
bool forbidden(char c) {
  auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20) & (byte != '\t') & (byte != '\n') & (byte != '\r');
}

// Which half of a pair the escape at `p` stands for: high (\ud800 to
// \udbff), low (\udc00 to \udfff), or none when it is no surrogate escape.
enum class Half : char { none, high, low };
Half surrogate_at(const char* p) {
  auto hex = [](char c) { return std::isxdigit(c & 0xff) != 0; };
  if (p[0] != '\\' || p[1] != 'u' || (p[2] | 0x20) != 'd' || !hex(p[4]) ||
      !hex(p[5])) {
    return Half::none;
  }
  if (std::string_view("89abAB").find(p[3]) != kNone) return Half::high;
  if (std::string_view("cdefCDEF").find(p[3]) != kNone) return Half::low;
  return Half::none;
}

// Whether a low surrogate escape starts at byte `at`, or the text ends before
// it could be told otherwise.
bool low_escape_at(std::string_view text, std::size_t at) {
  char escape[] = "\\udc00";
  if (at < text.size()) text.substr(at, kEscapeSize).copy(escape, kEscapeSize);
  return surrogate_at(escape) == Half::low;
}

// White space, or a byte that may begin a JSON value other than a word.
bool begins_json(char c) {
  return c != '\0' && std::strchr(" \t\r\n{[\"-0123456789", c) != nullptr;
}

// Where the document begins in `text`, the start of the answer, whose bytes
// from `from` on are new: after the lines before it, or at 0 when there are
// none to take apart; npos while that is yet unknown.
std::size_t document_start(std::string_view text, std::size_t from) {
  if (text.empty()) return kNone;
  if (begins_json(text[0])) return 0;
  for (std::size_t newline = text.find('\n', from == 0 ? 0 : from - 1);
       newline != kNone && newline + 1 < kPreambleLimit;
       newline = text.find('\n', newline + 1)) {
    if (newline + 1 == text.size()) return kNone;
    if (text[newline + 1] == '{') return newline + 1;
  }
  return text.size() >= kPreambleLimit ? 0 : kNone;
}

}  // namespace

// Every byte of the answer passes here: each block of 64 is tested without
// a branch, which compilers turn into vector instructions.
std::size_t next_control_byte(std::string_view text, std::size_t from) {
  constexpr std::size_t kBlock = 64;
  for (; from + kBlock <= text.size(); from += kBlock) {
    unsigned found = 0;
    for (std::size_t i = from; i < from + kBlock; ++i)
      found |= forbidden(text[i]);
    if (found != 0) break;
  }
  for (; from < text.size(); ++from) {
    if (forbidden(text[from])) return from;
  }
  return kNone;
}

// A backslash is rare in fossil's answer, and memchr finds it fast.
std::size_t next_surrogate_candidate(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find('\\', from); at != kNone;
       at = text.find('\\', at + 1)) {
    char start[] = "\\ud";
    text.substr(at, 3).copy(start, 3);
    if (start[1] == 'u' && (start[2] | 0x20) == 'd') return at;
  }
  return kNone;
}

std::string_view Repairs::take(std::string_view chunk, bool at_end) {
  held_.erase(0, std::exchange(taken_, 0));
  start_ = fed_ - held_.size();
  fed_ += chunk.size();
  std::string_view text = held_.append(chunk);
  if (looking_) {
    std::size_t line = document_start(text, text.size() - chunk.size());
    if (line == kNone && !at_end) return {};
    looking_ = false;
    if (line != kNone && line != 0) {
      if (fossil_said_ != nullptr) fossil_said_(text.substr(0, line));
      text.remove_prefix(line);
      start_ += line;
    }
  }
  std::size_t keep = find_edits(text, at_end);
  odd_ = escaped(text, keep);
  taken_ = held_.size() - text.size() + keep;
  if (edits_.empty()) return text.substr(0, keep);
  out_.clear();
  std::size_t from = 0;
  for (Edit edit : edits_) {
    out_.append(text.substr(from, edit.at - from));
    if (edit.surrogate) {
      out_ += "\\ufffd";
      from = edit.at + kEscapeSize;
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    auto byte = static_cast<unsigned char>(text[edit.at]);
    out_ += "\\u00";
    out_ += kHex[byte >> 4];
    out_ += kHex[byte & 0xf];
    from = edit.at + 1;
  }
  out_.append(text.substr(from, keep - from));
  return out_;
}

std::size_t Repairs::find_edits(std::string_view text, bool at_end) {
  edits_.clear();
  std::size_t keep = text.size();
  std::size_t step = 1;
  for (std::size_t at = next_surrogate_candidate(text, 0); at != kNone;
       at = next_surrogate_candidate(text, at + step)) {
    step = 1;
    if (escaped(text, at)) continue;
    if (at + kEscapeSize > text.size()) {
      if (at_end) continue;
      keep = at;
      break;
    }
    Half half = surrogate_at(text.data() + at);
    if (half == Half::none) continue;
    if (half == Half::high && low_escape_at(text, at + kEscapeSize)) {
      if (at + 2 * kEscapeSize <= text.size()) {  // a pair
        step = 2 * kEscapeSize;
        continue;
      }
      if (!at_end) {  // maybe a pair: the next chunk tells
        keep = at;
        break;
      }
    }
    edits_.push_back({at, true});
    step = kEscapeSize;
  }
  auto surrogates = static_cast<std::ptrdiff_t>(edits_.size());
  std::string_view kept = text.substr(0, keep);
  for (std::size_t at = next_control_byte(kept, 0); at != kNone;
       at = next_control_byte(kept, at + 1)) {
    // Escaped by a backslash, it is left for the parser to refuse.
    if (!escaped(text, at)) edits_.push_back({at, false});
  }
  std::inplace_merge(edits_.begin(), edits_.begin() + surrogates, edits_.end(),
                     [](Edit a, Edit b) { return a.at < b.at; });
  return keep;
}

bool Repairs::escaped(std::string_view text, std::size_t at) const {
  std::size_t run = 0;
  while (run < at && text[at - 1 - run] == '\\') ++run;
  bool odd = run % 2 == 1;
  return run == at ? odd != odd_ : odd;
}

std::size_t Repairs::offset_of(std::size_t at) const {
  std::size_t added = 0;  // by the escapes before `at`
  for (Edit edit : edits_) {
    if (edit.surrogate) continue;
    if (at < edit.at + added) break;
    if (at < edit.at + added + kEscapeSize) return start_ + edit.at;
    added += kEscapeSize - 1;
  }
  return start_ + at - added;
}

}  // namespace tagspan::detail
