// A report line laid out: each field from its column, counted as a terminal
// counts them.
#include "report/layout.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <string>

#include "report/visible.hpp"

namespace tagspan {

namespace {

constexpr std::size_t kTimeColumn = 10;
constexpr std::size_t kCommentColumn = 25;
constexpr std::size_t kMinField = 3;

constexpr std::size_t kTabStop = 8;

// Calls `step(width, column_after)` for each character of `text`, written
// from `column`, until it returns false; a newline goes back to column 0. A tab
// runs to the next tab stop; other ASCII, control characters included, takes a
// column, as do a byte that is not UTF-8 and a C1 control character, like its
// ASCII kin; any other character takes what utf8proc says (2 for East Asian
// wide ones, 0 for combining marks and format characters such as U+200B), but a
// spacing mark takes one.
template <typename Step>
void for_each_char(std::string_view text, std::size_t column, Step step) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      std::size_t width = *p == '\t' ? kTabStop - column % kTabStop : 1;
      column = *p == '\n' ? 0 : column + width;
      if (!step(width, column)) return;
      ++p;
      continue;
    }
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, end - p, &cp);
    std::size_t width = 1;
    if (n <= 0) {
      n = 1;  // a stray byte still takes a column on the terminal
    } else if (cp > 0x9f && utf8proc_category(cp) != UTF8PROC_CATEGORY_MC) {
      // utf8proc gives a spacing mark no column, where terminals give it one.
      width = static_cast<std::size_t>(std::max(utf8proc_charwidth(cp), 0));
    }
    column += width;
    if (!step(width, column)) return;
    p += n;
  }
}

void pad_to(std::string& out, std::size_t* column, std::size_t target) {
  if (*column < target) {
    out.append(target - *column, ' ');
    *column = target;
  }
}

// Writes `text` right-aligned in a field of kMinField columns, and moves
// `*column` only by the padding.
void append_right(std::string& out, std::size_t* column,
                  std::string_view text) {
  std::size_t width = field_width(text, *column, kMinField);
  if (width < kMinField) {
    out.append(kMinField - width, ' ');
    *column += kMinField - width;
  }
  out += text;
}

// `text` in `form`: itself when exact or plain, as most is; else the visible
// form made in `scratch`.
std::string_view shown(std::string_view text, TextForm form,
                       std::string* scratch) {
  if (form == TextForm::exact || is_plain(text)) return text;
  append_visible(*scratch, text);
  return *scratch;
}

void lay_out(std::string& out, std::string_view user, std::string_view label,
             std::string_view comment) {
  std::size_t column = 0;
  out += user;
  column = advance_column(column, user);
  pad_to(out, &column, kTimeColumn);
  append_right(out, &column, label);
  column = advance_column(column, label);
  pad_to(out, &column, kCommentColumn);
  // Nothing follows the comment, so where it ends does not matter.
  append_right(out, &column, comment);
}

}  // namespace

std::size_t advance_column(std::size_t column, std::string_view text) {
  for_each_char(text, column, [&](std::size_t, std::size_t after) {
    column = after;
    return true;
  });
  return column;
}

std::size_t field_width(std::string_view text, std::size_t column,
                        std::size_t enough) {
  std::size_t width = 0;
  for_each_char(text, column, [&](std::size_t w, std::size_t) {
    width += w;
    return width < enough;
  });
  return width;
}

void append_line(std::string& out, const HistoryRow& row, TextForm form) {
  // The visible form is text like any other, laid out by its own width.
  std::string user;
  std::string label;
  std::string comment;
  lay_out(out, shown(row.user, form, &user),
          shown(row.time_label, form, &label),
          shown(row.comment, form, &comment));
}

std::string print_line(const HistoryRow& row, TextForm form) {
  std::string line;
  append_line(line, row, form);
  return line;
}

}  // namespace tagspan
