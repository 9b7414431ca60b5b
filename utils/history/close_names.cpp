#include "history/close_names.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace tagspan {

namespace {

// The characters of `name` with their case folded; a byte that starts no
// UTF-8 character stands for itself, above every code point.
std::u32string folded(std::string_view name) {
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
      chars.push_back(static_cast<char32_t>(utf8proc_tolower(c)));
    }
    bytes += n;
    left -= n;
  }
  return chars;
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
    std::size_t d = edits(want, folded(name), limit);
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

}  // namespace tagspan
