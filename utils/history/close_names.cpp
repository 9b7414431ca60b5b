#include "history/close_names.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

std::u32string folded(std::string_view name) {
  return characters(name, true);
}

// `name` composed (NFC); nothing when it is not UTF-8.
std::optional<std::string> composed(std::string_view name) {
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
      static_cast<utf8proc_ssize_t>(name.size()), &out,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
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

// Whether `a` and `b` are one text in two normalization forms, letter case
// aside.
bool same_but_form(std::string_view a, std::string_view b) {
  std::optional<std::string> ca = composed(a);
  std::optional<std::string> cb = composed(b);
  return ca && cb && folded(*ca) == folded(*cb);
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
  std::u32string want = folded(given);
  std::size_t limit = want.size() >= 5 ? 2 : want.size() >= 2 ? 1 : 0;
  // Case alone ranks as 0 edits, below a real one.
  std::size_t best = std::numeric_limits<std::size_t>::max();
  std::vector<std::string_view> closest;
  for (std::string_view name : candidates) {
    if (name == given) continue;
    std::size_t d =
        same_but_form(given, name) ? 0 : edits(want, folded(name), limit);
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
  std::u32string have = characters(given, false);
  std::u32string want = characters(name, false);
  std::size_t front = 0;
  while (front < have.size() && front < want.size() &&
         have[front] == want[front]) {
    ++front;
  }
  std::size_t back = 0;
  while (back < have.size() - front && back < want.size() - front &&
         have[have.size() - 1 - back] == want[want.size() - 1 - back]) {
    ++back;
  }
  std::u32string_view h(have);
  std::u32string_view w(want);
  return spelled(w.substr(front, w.size() - front - back)) +
         " where the name given has " +
         spelled(h.substr(front, h.size() - front - back));
}

}  // namespace tagspan
