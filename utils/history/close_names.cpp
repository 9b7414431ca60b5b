#include "history/close_names.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace tagspan {

namespace {

// The code points of `name`, lower-cased when `fold`; a byte that starts no
// UTF-8 character stands for itself, above every code point.
std::u32string characters(std::string_view name, bool fold = false) {
  std::u32string chars;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  const auto* end = p + name.size();
  for (utf8proc_ssize_t n = 0; p < end; p += n) {
    utf8proc_int32_t c = 0;
    n = utf8proc_iterate(p, end - p, &c);
    if (n <= 0) {
      c = 0x110000 + *p;
      n = 1;
    } else if (fold) {
      c = utf8proc_tolower(c);
    }
    chars.push_back(static_cast<char32_t>(c));
  }
  return chars;
}

// The Latin letter that a Greek or Cyrillic one looks like, as Unicode's
// confusables.txt maps them; any other `c` itself.
char32_t latin_look(char32_t c) {
  static constexpr std::u32string_view kFrom =
      U"\u0391\u0392\u0395\u0396\u0397\u0399\u039a\u039c\u039d\u039f\u03a1"
      U"\u03a4\u03a5\u03a7\u03b1\u03b9\u03bd\u03bf\u03c1\u03c5\u0405\u0406"
      U"\u0408\u0410\u0412\u0415\u041a\u041c\u041d\u041e\u0420\u0421\u0422"
      U"\u0425\u0430\u0435\u043e\u0440\u0441\u0443\u0445\u0455\u0456\u0458"
      U"\u04ae\u04bb\u04cf\u0501\u051a\u051b\u051c\u051d";
  static constexpr std::string_view kTo =
      "ABEZHIKMNOPTYXaivopuSIJABEKMHOPCTXaeopcyxsijYhldQqWw";
  std::size_t at = kFrom.find(c);
  return at == std::u32string_view::npos ? c : static_cast<char32_t>(kTo[at]);
}

// The code points of `name` composed (NFC), lower-cased when `fold`; for
// `looks`, as it looks: without Unicode's default ignorables (U+200B, U+00AD,
// the bidirectional controls) and with look-alikes as Latin letters. Nothing
// when `name` is not UTF-8.
std::optional<std::u32string> seen(std::string_view name, bool looks,
                                   bool fold = false) {
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
      static_cast<utf8proc_ssize_t>(name.size()), &out,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE |
                                     (looks ? int{UTF8PROC_IGNORE} : 0)));
  if (n < 0) return std::nullopt;
  std::u32string chars = characters(
      {reinterpret_cast<const char*>(out), static_cast<std::size_t>(n)}, fold);
  std::free(out);
  if (looks) std::ranges::transform(chars, chars.begin(), latin_look);
  return chars;
}

// "B where the name given has A", A and B the code points between what
// `given` and `name` share at the front and at the back.
std::string code_points_between(std::string_view given, std::string_view name) {
  std::u32string have = characters(given);
  std::u32string want = characters(name);
  auto [h, w] =
      std::mismatch(have.begin(), have.end(), want.begin(), want.end());
  auto [h_end, w_end] =
      std::mismatch(have.rbegin(), std::make_reverse_iterator(h), want.rbegin(),
                    std::make_reverse_iterator(w));
  auto spelled = [](std::u32string_view chars) {
    std::string text = chars.empty() ? "nothing" : "";
    for (char32_t c : chars) {
      char form[16];
      (void)std::snprintf(form, sizeof form,
                          text.empty() ? "U+%04X" : " U+%04X",
                          static_cast<unsigned>(c));
      text += form;
    }
    return text;
  };
  return spelled({w, w_end.base()}) + " where the name given has " +
         spelled({h, h_end.base()});
}

// Edits between `a` and `b` (optimal string alignment: insert, delete,
// replace, swap neighbours), or more than `limit` once it is sure to be.
// Only cells within `limit` of the diagonal are worked out, the rest count
// as `limit` + 1, so the time is linear in the names' length: a name taken
// from a repository can be of any length.
std::size_t edits(const std::u32string& a, const std::u32string& b,
                  std::size_t limit) {
  std::size_t longer = std::max(a.size(), b.size());
  if (longer - std::min(a.size(), b.size()) > limit) return limit + 1;
  const std::size_t over = limit + 1;
  std::vector<std::size_t> two_back(b.size() + 1, over);
  std::vector<std::size_t> back(b.size() + 1, over);
  std::vector<std::size_t> row(b.size() + 1, over);
  for (std::size_t j = 0; j <= std::min(b.size(), limit); ++j) back[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t from = i > limit ? i - limit : 1;
    std::size_t to = std::min(b.size(), i + limit);
    row[from - 1] = from == 1 && i <= limit ? i : over;
    for (std::size_t j = from; j <= to; ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({back[j] + 1, row[j - 1] + 1, back[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], two_back[j - 2] + 1);
      }
    }
    if (to < b.size()) row[to + 1] = over;
    std::swap(two_back, back);
    std::swap(back, row);
  }
  return back[b.size()];
}

}  // namespace

std::vector<std::string_view> close_names(
    std::string_view given, std::span<const std::string_view> candidates) {
  std::u32string want = characters(given, true);
  std::optional<std::u32string> want_form = seen(given, false, true);
  std::size_t best = want.size() >= 5 ? 2 : want.size() >= 2 ? 1 : 0;
  std::vector<std::string_view> closest;
  for (std::string_view name : candidates) {
    if (name == given) continue;
    // Case and form alone rank as 0 edits, below a real one.
    std::optional<std::u32string> form = seen(name, false, true);
    std::size_t d = form && form == want_form
                        ? 0
                        : edits(want, characters(name, true), best);
    if (d > best) continue;
    if (d < best) closest.clear();
    best = d;
    closest.push_back(name);
  }
  std::ranges::sort(closest);
  closest.erase(std::unique(closest.begin(), closest.end()), closest.end());
  if (closest.size() > 3) closest.clear();
  return closest;
}

std::string what_differs(std::string_view given, std::string_view name) {
  for (bool looks : {false, true}) {
    std::optional<std::u32string> a = seen(given, looks);
    if (given != name && a && a == seen(name, looks)) {
      return (looks ? " (a look-alike of the name given: "
                    : " (the same text in another Unicode form: ") +
             code_points_between(given, name) + ")";
    }
  }
  return {};
}

}  // namespace tagspan
