// The parse-only floor: reads standard input the way tagspan reads fossil's
// answer (same chunk, same widened pipe) and feeds Boost.JSON's basic_parser
// with a handler that does nothing. What a run costs with no tree behind it.
// Usage: fossil json timeline checkin -n 0 | parse_floor
// Prints the number of bytes parsed; exits 1 if they are not one JSON text.
#include <fcntl.h>
#include <unistd.h>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "null_handler.hpp"
#include "timeline/fossil_pipe.hpp"
#include "timeline/parse_options.hpp"

namespace json = boost::json;

int main() {
  using tagspan::detail::kReadChunk;
  using tagspan::port::kPipeSize;
  // Refused when standard input is not a pipe; then there is nothing to widen.
  (void)fcntl(STDIN_FILENO, F_SETPIPE_SZ, kPipeSize);

  json::basic_parser<tagspan::bench::NullHandler> parser(
      tagspan::detail::reader_parse_options());
  boost::system::error_code ec;
  auto buffer = std::unique_ptr<char[]>(new char[kReadChunk]);
  std::size_t total = 0;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer.get(), kReadChunk);
    if (n > 0) {
      parser.write_some(true, buffer.get(), static_cast<std::size_t>(n), ec);
      if (ec) break;
      total += static_cast<std::size_t>(n);
    } else if (n == 0) {
      parser.write_some(false, nullptr, 0, ec);
      break;
    } else if (int error = errno; error != EINTR) {
      (void)std::fprintf(stderr, "parse_floor: cannot read: %s\n",
                         std::strerror(error));
      return 1;
    }
  }
  if (ec) {
    (void)std::fprintf(stderr, "parse_floor: not one JSON text: %s\n",
                       ec.message().c_str());
    return 1;
  }
  return std::printf("%zu bytes\n", total) < 0 ? 1 : 0;
}
