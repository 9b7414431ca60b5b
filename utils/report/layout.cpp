// A report line laid out: each field from its column, counted as a terminal
// counts them.
#include "report/layout.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tagspan {

namespace {

// The columns `text` takes written from `column`, a newline counting one,
// and the column after it; the walk stops once they reach `enough`.
std::pair<std::size_t, std::size_t> walk(std::string_view text,
                                         std::size_t column,
                                         std::size_t enough) {
  std::size_t width = 0;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto* end = p + text.size();
  for (utf8proc_ssize_t n = 0; p < end && width < enough;
       p += std::max(n, utf8proc_ssize_t{1})) {
    for (; p < end && width < enough && *p >= 0x20 && *p < 0x7f; ++p)
      ++width, ++column;  // printable ASCII, the most of any report, at once
    if (p == end || width >= enough) break;
    utf8proc_int32_t c = *p;  // -1 for a byte that is not UTF-8
    n = c < 0x80 ? 1 : utf8proc_iterate(p, end - p, &c);
    std::size_t w = c == '\t' ? 8 - column % 8 : 1;
    // A C1 control takes a column like its ASCII kin; utf8proc gives a
    // spacing mark none, where terminals give it one.
    if (c > 0x9f && utf8proc_category(c) != UTF8PROC_CATEGORY_MC) {
      w = static_cast<std::size_t>(std::max(utf8proc_charwidth(c), 0));
    }
    width += w;
    column = c == '\n' ? 0 : column + w;
  }
  return {width, column};
}

}  // namespace

std::size_t advance_column(std::size_t column, std::string_view text) {
  return walk(text, column, SIZE_MAX).second;
}

std::size_t field_width(std::string_view text, std::size_t column,
                        std::size_t enough) {
  return walk(text, column, enough).first;
}

void append_line(std::string& out, const HistoryRow& row, TextForm form) {
  constexpr std::size_t kStarts[] = {0, 10, 25};
  constexpr std::size_t kLeast[] = {0, 3, 3};  // right-aligned if narrower
  const std::string_view fields[] = {row.user, row.time_label, row.comment};
  std::size_t column = 0;
  std::string shown;
  for (std::size_t i = 0; i < 3; ++i) {
    // The visible form is text like any other, laid out by its own width.
    std::string_view text = fields[i];
    if (form == TextForm::visible) text = shown = text_in_form(text, form);
    std::size_t pad = kStarts[i] > column ? kStarts[i] - column : 0;
    std::size_t width = field_width(text, column + pad, kLeast[i]);
    pad += width < kLeast[i] ? kLeast[i] - width : 0;
    out.append(pad, ' ');
    out += text;
    // Nothing follows the comment, so where it ends does not matter.
    if (i < 2) column = advance_column(column + pad, text);
  }
}

}  // namespace tagspan
