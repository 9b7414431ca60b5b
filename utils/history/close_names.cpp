#include "history/close_names.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace tagspan {

namespace {

// The characters of `name`, their case folded when `fold`; a byte that
// starts no UTF-8 character stands for itself, above every code point.
std::u32string characters(std::string_view name, bool fold) {
  std::u32string chars;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  auto left = static_cast<utf8proc_ssize_t>(name.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(bytes, left, &c);
    if (n <= 0) {
      chars.push_back(0x110000 + *bytes);
      n = 1;
    } else {
      chars.push_back(static_cast<char32_t>(fold ? utf8proc_tolower(c) : c));
    }
    bytes += n;
    left -= n;
  }
  return chars;
}

// `name` composed (NFC), less Unicode's default ignorables (U+200B, U+00AD,
// the bidirectional controls, ...) when `unseen_out`; nothing when it is not
// UTF-8.
std::optional<std::string> composed(std::string_view name,
                                    bool unseen_out = false) {
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
      static_cast<utf8proc_ssize_t>(name.size()), &out,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE |
                                     (unseen_out ? int{UTF8PROC_IGNORE} : 0)));
  if (n < 0) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(out),
                   static_cast<std::size_t>(n));
  std::free(out);
  return text;
}

// "U+0065 U+0301".
std::string spelled(std::u32string_view chars) {
  std::string text;
  for (char32_t c : chars) {
    char form[16];
    int length =
        std::snprintf(form, sizeof form, "%sU+%04X", text.empty() ? "" : " ",
                      static_cast<unsigned>(c));
    text.append(form, static_cast<std::size_t>(length));
  }
  return text;
}

// The Latin letter that a Cyrillic or Greek letter looks like on a screen,
// as Unicode's confusables map it (confusables.txt); `c` itself for any
// other character.
char32_t latin_look(char32_t c) {
  struct Pair {
    char32_t from;
    char to;
  };
  static constexpr Pair kLooks[] = {
      {0x391, 'A'}, {0x392, 'B'}, {0x395, 'E'}, {0x396, 'Z'}, {0x397, 'H'},
      {0x399, 'I'}, {0x39a, 'K'}, {0x39c, 'M'}, {0x39d, 'N'}, {0x39f, 'O'},
      {0x3a1, 'P'}, {0x3a4, 'T'}, {0x3a5, 'Y'}, {0x3a7, 'X'}, {0x3b1, 'a'},
      {0x3b9, 'i'}, {0x3bd, 'v'}, {0x3bf, 'o'}, {0x3c1, 'p'}, {0x3c5, 'u'},
      {0x405, 'S'}, {0x406, 'I'}, {0x408, 'J'}, {0x410, 'A'}, {0x412, 'B'},
      {0x415, 'E'}, {0x41a, 'K'}, {0x41c, 'M'}, {0x41d, 'H'}, {0x41e, 'O'},
      {0x420, 'P'}, {0x421, 'C'}, {0x422, 'T'}, {0x425, 'X'}, {0x430, 'a'},
      {0x435, 'e'}, {0x43e, 'o'}, {0x440, 'p'}, {0x441, 'c'}, {0x443, 'y'},
      {0x445, 'x'}, {0x455, 's'}, {0x456, 'i'}, {0x458, 'j'}, {0x4ae, 'Y'},
      {0x4bb, 'h'}, {0x4cf, 'l'}, {0x501, 'd'}, {0x51a, 'Q'}, {0x51b, 'q'},
      {0x51c, 'W'}, {0x51d, 'w'},
  };
  for (const Pair& pair : kLooks) {
    if (pair.from == c) return static_cast<char32_t>(pair.to);
  }
  return c;
}

// `name` as it looks: without the characters that are not seen, each
// look-alike letter as the Latin one; nothing when it is not UTF-8.
std::optional<std::u32string> looks(std::string_view name) {
  std::optional<std::string> seen = composed(name, true);
  if (!seen) return std::nullopt;
  std::u32string chars = characters(*seen, false);
  for (char32_t& c : chars) c = latin_look(c);
  return chars;
}

// What differs between `given` and `name`, as code points: the span
// between what they share at the front and at the back; empty when
// `ascii_too` is false and that is ASCII on both sides, which a screen
// tells apart.
std::string code_points_between(std::string_view given, std::string_view name,
                                bool ascii_too = true) {
  std::u32string have = characters(given, false);
  std::u32string want = characters(name, false);
  auto front =
      std::mismatch(have.begin(), have.end(), want.begin(), want.end());
  auto back =
      std::mismatch(have.rbegin(), std::make_reverse_iterator(front.first),
                    want.rbegin(), std::make_reverse_iterator(front.second));
  std::u32string_view had(front.first, back.first.base());
  std::u32string_view wanted(front.second, back.second.base());
  auto ascii = [](std::u32string_view chars) {
    return std::all_of(chars.begin(), chars.end(),
                       [](char32_t c) { return c < 0x80; });
  };
  if (!ascii_too && ascii(had) && ascii(wanted)) return {};
  return (wanted.empty() ? "nothing" : spelled(wanted)) +
         " where the name given has " +
         (had.empty() ? "nothing" : spelled(had));
}

// Whether `a` and `b` are one text in two normalization forms, letter case
// aside.
bool same_but_form(std::string_view a, std::string_view b) {
  std::optional<std::string> ca = composed(a);
  std::optional<std::string> cb = composed(b);
  return ca && cb && characters(*ca, true) == characters(*cb, true);
}

// Edits between `a` and `b` (optimal string alignment: insert, delete,
// replace, swap neighbours), or more than `limit` once it is sure to be.
std::size_t edits(const std::u32string& a, const std::u32string& b,
                  std::size_t limit) {
  std::size_t longer = std::max(a.size(), b.size());
  if (longer - std::min(a.size(), b.size()) > limit) return limit + 1;
  std::vector<std::size_t> two_back(b.size() + 1);
  std::vector<std::size_t> back(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) back[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({back[j] + 1, row[j - 1] + 1, back[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], two_back[j - 2] + 1);
      }
    }
    std::swap(two_back, back);
    std::swap(back, row);
  }
  return back[b.size()];
}

}  // namespace

std::vector<std::string_view> close_names(
    std::string_view given, std::span<const std::string_view> candidates) {
  std::u32string want = characters(given, true);
  std::size_t limit = want.size() >= 5 ? 2 : want.size() >= 2 ? 1 : 0;
  // Case alone ranks as 0 edits, below a real one.
  std::size_t best = std::numeric_limits<std::size_t>::max();
  std::vector<std::string_view> closest;
  for (std::string_view name : candidates) {
    if (name == given) continue;
    std::size_t d = same_but_form(given, name)
                        ? 0
                        : edits(want, characters(name, true), limit);
    if (d > limit || d > best) continue;
    if (d < best) closest.clear();
    best = d;
    closest.push_back(name);
  }
  std::sort(closest.begin(), closest.end());
  closest.erase(std::unique(closest.begin(), closest.end()), closest.end());
  if (closest.size() > 3) closest.clear();
  return closest;
}

std::string form_difference(std::string_view given, std::string_view name) {
  std::optional<std::string> a = composed(given);
  std::optional<std::string> b = composed(name);
  if (given == name || !a || !b || *a != *b) return {};
  return code_points_between(given, name);
}

std::string lookalike_difference(std::string_view given,
                                 std::string_view name) {
  if (given == name || !form_difference(given, name).empty()) return {};
  std::optional<std::u32string> a = looks(given);
  std::optional<std::u32string> b = looks(name);
  if (!a || !b || *a != *b) return {};
  return code_points_between(given, name, false);
}

}  // namespace tagspan
