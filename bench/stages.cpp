// Where tagspan's time goes, stage by stage, on one timeline file:
// parsing alone (Boost.JSON with a handler that does nothing), parsing while
// building the tree, scanning, laying out and writing the report.
// Usage: bench_stages FILE BRANCH START-TAG END-TAG
#include <fcntl.h>
#include <unistd.h>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "history/checkin.hpp"
#include "history/scan.hpp"
#include "null_handler.hpp"
#include "report.hpp"
#include "timeline.hpp"
#include "timeline/parse_options.hpp"
#include "timeline/reader.hpp"

namespace {

namespace json = boost::json;

constexpr std::size_t kChunk = std::size_t{1} << 20;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_stages FILE BRANCH START-TAG END-TAG\n");
    return 2;
  }
  // The file is read once, up front, so that no stage pays for the disk.
  std::string text;
  {
    int fd = open(argv[1], O_RDONLY);
    if (fd == -1) return 2;
    std::vector<char> buffer(kChunk);
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(fd);
  }
  std::string_view json_text(text);

  auto start = std::chrono::steady_clock::now();
  {
    json::basic_parser<tagspan::bench::NullHandler> parser(
        tagspan::detail::reader_parse_options());
    boost::system::error_code ec;
    for (std::size_t at = 0; at < json_text.size(); at += kChunk) {
      auto chunk = json_text.substr(at, kChunk);
      parser.write_some(true, chunk.data(), chunk.size(), ec);
    }
    parser.write_some(false, nullptr, 0, ec);
  }
  double parse_only = seconds_since(start);

  start = std::chrono::steady_clock::now();
  // The tree a run builds: of each check-in, only what the scan reads.
  tagspan::ConvertOptions convert;
  convert.checkin_members = tagspan::kCheckinMembersRead;
  tagspan::AlistReader reader(convert);
  for (std::size_t at = 0; at < json_text.size(); at += kChunk) {
    reader.feed(json_text.substr(at, kChunk));
  }
  tagspan::Document doc = reader.finish();
  double parse_and_build = seconds_since(start);

  start = std::chrono::steady_clock::now();
  tagspan::Rows window = tagspan::scan_timeline(tagspan::timeline_of(doc),
                                                argv[2], argv[3], argv[4]);
  double scan = seconds_since(start);

  start = std::chrono::steady_clock::now();
  int null_fd = open("/dev/null", O_WRONLY);
  tagspan::print_rows(window.rows, null_fd, tagspan::TextForm::exact);
  close(null_fd);
  double print = seconds_since(start);

  // Counted now: the rows are gone once released.
  std::size_t rows = window.rows.size();
  start = std::chrono::steady_clock::now();
  window = tagspan::Rows();
  doc = tagspan::Document();
  double release = seconds_since(start);

  std::printf(
      "%zu MB, %zu rows\n"
      "parsing alone (null handler)  %7.3f s\n"
      "parsing and building the tree %7.3f s  (building: %.3f s)\n"
      "scanning the window           %7.3f s\n"
      "laying out and writing        %7.3f s\n"
      "releasing the tree            %7.3f s\n",
      text.size() / 1000000, rows, parse_only, parse_and_build,
      parse_and_build - parse_only, scan, print, release);
  return 0;
}
