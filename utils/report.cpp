#include "report.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "failure.hpp"
#include "report/layout.hpp"
#include "report/visible.hpp"

namespace tagspan {

void write_all(int fd, std::string_view bytes, std::string_view what) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // Nothing written for a non-empty write would repeat for ever.
    int error = n == 0 ? EIO : errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // Standard output may come to us non-blocking; wait for the reader.
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      error = errno;
    }
    if (error == EPIPE) {
      // SIGPIPE was ignored when we were started; end as if it were not.
      (void)std::signal(SIGPIPE, SIG_DFL);
      (void)std::raise(SIGPIPE);
    }
    throw Failure("cannot write " + std::string(what) + ": " +
                  std::strerror(error));
  }
}

std::string text_in_form(std::string_view text, TextForm form) {
  return form == TextForm::visible ? visible_form(text) : std::string(text);
}

void write_text(int fd, std::string_view text, TextForm form,
                std::string_view what) {
  if (form == TextForm::visible) {
    write_all(fd, visible_form(text), what);
  } else {
    write_all(fd, text, what);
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
      write_all(fd, buffer, "the report");
      buffer.clear();
    }
  }
  write_all(fd, buffer, "the report");
}

}  // namespace tagspan
