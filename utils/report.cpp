#include "report.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "failure.hpp"
#include "port/port.hpp"
#include "report/layout.hpp"

namespace tagspan {

namespace {

// Whether `c` is a format character (Cf) that reorders a line or is not
// seen; not the joiners, which shape scripts and emoji, nor the number signs
// of Arabic and Syriac, which are seen; beyond the first plane only the tags,
// which hide text (the controls of hieroglyphs, shorthand and music arrange
// their own signs).
bool is_hidden_format(utf8proc_int32_t c) {
  if (utf8proc_category(c) != UTF8PROC_CATEGORY_CF || c == 0x200c ||
      c == 0x200d || (c >= 0x600 && c <= 0x605) || c == 0x6dd || c == 0x70f ||
      c == 0x890 || c == 0x891 || c == 0x8e2) {
    return false;
  }
  return c < 0x10000 || (c >= 0xe0000 && c <= 0xe007f);
}

}  // namespace

TextForm text_form_for(int fd) {
  return port::is_terminal(fd) ? TextForm::visible : TextForm::exact;
}

std::string text_in_form(std::string_view text, TextForm form) {
  if (form == TextForm::exact) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto* end = p + text.size();
  for (utf8proc_ssize_t n = 0; p < end; p += std::max(n, utf8proc_ssize_t{1})) {
    utf8proc_int32_t c = *p;  // -1 for a byte that is not UTF-8
    n = c < 0x80 ? 1 : utf8proc_iterate(p, end - p, &c);
    if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f) ||
        (c > 0x9f && !is_hidden_format(c))) {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    } else if (c >= 0 && c < 0x80) {
      // A line end from Windows shows as the line end it is.
      if (c != '\r' || p + 1 == end || p[1] != '\n') {
        out += '^';
        out += static_cast<char>(c ^ 0x40);  // ESC is ^[, DEL is ^?
      }
    } else {
      // As less shows them; a C1 character by its code point, so that it
      // cannot be taken for the byte of that value that is not UTF-8.
      char form[16];
      (void)std::snprintf(form, sizeof form, n > 0 ? "<U+%04X>" : "<%02X>",
                          n > 0 ? static_cast<unsigned>(c) : unsigned{*p});
      out += form;
    }
  }
  return out;
}

std::string message_line(std::string_view message, TextForm form) {
  std::string line;
  for (char c : message) {
    line += c == '\n' ? "\\n" : c == '\0' ? "\\0" : std::string_view(&c, 1);
  }
  return text_in_form(line, form);
}

void write_standard_error(std::string_view bytes) {
  int error = 0;
  (void)port::write_all(port::kStderr, bytes, &error);
}

void write_text(int fd, std::string_view text, TextForm form,
                std::string_view what) {
  std::string shown;
  if (form == TextForm::visible) text = shown = text_in_form(text, form);
  int error = 0;
  port::Written written = port::write_all(fd, text, &error);
  if (written == port::Written::all) return;
  // Ends the run quietly: by SIGPIPE, or where it was ignored by its status.
  if (written == port::Written::reader_gone) port::end_as_reader_gone();
  throw Failure("cannot write " + std::string(what) + ": " +
                std::strerror(error));
}

void print_rows(const std::vector<HistoryRow>& rows, int fd, TextForm form) {
  constexpr std::size_t kFlushAt = std::size_t{1} << 16;
  std::string buffer;
  for (const HistoryRow& row : rows) {
    append_line(buffer, row, form);
    buffer += '\n';
    if (buffer.size() >= kFlushAt) {
      write_text(fd, buffer, TextForm::exact, "the report");
      buffer.clear();
    }
  }
  write_text(fd, buffer, TextForm::exact, "the report");
}

}  // namespace tagspan
