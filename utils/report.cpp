#include "report.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "failure.hpp"
#include "port/port.hpp"
#include "report/layout.hpp"
#include "report/visible.hpp"

namespace tagspan {

namespace {

// write_text's bytes.
void write_bytes(int fd, std::string_view bytes, std::string_view what) {
  int error = 0;
  port::Written written = port::write_all(fd, bytes, &error);
  if (written == port::Written::all) return;
  // Ends the run quietly: by SIGPIPE, or where it was ignored by its status.
  if (written == port::Written::reader_gone) port::end_as_reader_gone();
  throw Failure("cannot write " + std::string(what) + ": " +
                std::strerror(error));
}

}  // namespace

void write_standard_error(std::string_view bytes) {
  int error = 0;
  (void)port::write_all(port::kStderr, bytes, &error);
}

std::string text_in_form(std::string_view text, TextForm form) {
  return form == TextForm::visible ? visible_form(text) : std::string(text);
}

void write_text(int fd, std::string_view text, TextForm form,
                std::string_view what) {
  if (form == TextForm::visible) {
    write_bytes(fd, visible_form(text), what);
  } else {
    write_bytes(fd, text, what);
  }
}

void print_rows(const std::vector<HistoryRow>& rows, int fd, TextForm form) {
  constexpr std::size_t kFlushAt = std::size_t{1} << 16;
  std::string buffer;
  buffer.reserve(kFlushAt + 4096);
  for (const HistoryRow& row : rows) {
    append_line(buffer, row, form);
    buffer += '\n';
    if (buffer.size() >= kFlushAt) {
      write_bytes(fd, buffer, "the report");
      buffer.clear();
    }
  }
  write_bytes(fd, buffer, "the report");
}

}  // namespace tagspan
