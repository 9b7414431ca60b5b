// The visible form of repository text: what a terminal can be given without
// a committer's bytes moving its cursor, rewriting its screen or its title.
#include <utf8proc.h>

#include <algorithm>
#include <cstdio>

#include "port/port.hpp"
#include "report.hpp"
#include "report/visible.hpp"

namespace tagspan {

namespace {

// Bytes copied as they are: printable ASCII, newline and tab.
bool is_plain_byte(unsigned char byte) {
  return (byte >= 0x20 && byte < 0x7f) || byte == '\n' || byte == '\t';
}

}  // namespace

bool is_plain(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return is_plain_byte(static_cast<unsigned char>(c));
  });
}

TextForm text_form_for(int fd) {
  return port::is_terminal(fd) ? TextForm::visible : TextForm::exact;
}

void append_visible(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto* end = p + text.size();
  const auto* copied = p;  // the text before it is in `out`
  auto copy_up_to = [&](const utf8proc_uint8_t* at) {
    out.append(reinterpret_cast<const char*>(copied),
               static_cast<std::size_t>(at - copied));
  };
  while (p < end) {
    unsigned char byte = *p;
    if (is_plain_byte(byte)) {
      ++p;
      continue;
    }
    if (byte < 0x80) {
      copy_up_to(p);
      // A line end from Windows shows as the line end it is.
      if (!(byte == '\r' && p + 1 < end && p[1] == '\n')) {
        out += '^';
        out += static_cast<char>(byte ^ 0x40);  // ESC is ^[, DEL is ^?
      }
      copied = ++p;
      continue;
    }
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, end - p, &cp);
    if (n > 0 && cp > 0x9f) {
      p += n;
      continue;
    }
    copy_up_to(p);
    // The forms less shows: a C1 character by its code point, so that it
    // cannot be taken for the byte of the same value that is not UTF-8.
    char form[16];
    int length =
        n > 0 ? std::snprintf(form, sizeof form, "<U+%04X>",
                              static_cast<unsigned>(cp))
              : std::snprintf(form, sizeof form, "<%02X>", unsigned{byte});
    out.append(form, static_cast<std::size_t>(length));
    p += n > 0 ? n : 1;
    copied = p;
  }
  copy_up_to(p);
}

std::string visible_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_visible(out, text);
  return out;
}

std::string message_line(std::string_view message, TextForm form) {
  std::string line;
  line.reserve(message.size());
  for (char c : message) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\0') {
      line += "\\0";
    } else {
      line += c;
    }
  }
  return form == TextForm::visible ? visible_form(line) : line;
}

}  // namespace tagspan
