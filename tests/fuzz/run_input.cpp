#include "run_input.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "history.hpp"
#include "report.hpp"
#include "timeline.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void scan_and_lay_out(const tagspan::Node* checkins) {
  struct Triple {
    const char* branch;
    const char* start;
    const char* end;
  };
  static constexpr Triple kTriples[] = {{"trunk", "v1.0", "v1.1"},
                                        {"trunk", "v1.0", "v1.0"},
                                        {"feature", "v1.0", "v9"},
                                        {"", "", ""}};
  for (const Triple& t : kTriples) {
    try {
      std::string out;
      tagspan::Rows window =
          tagspan::scan_timeline(checkins, t.branch, t.start, t.end);
      for (const tagspan::HistoryRow& row : window.rows) {
        check(row.time_label.size() == 12);
        std::size_t before = out.size();
        tagspan::append_line(out, row);
        check(std::string_view(out).substr(before, row.user.size()) ==
              row.user);
        out += '\n';
      }
    } catch (const tagspan::Failure&) {
      // A damaged check-in in the window ends the run with a message.
    }
  }
}

}  // namespace

void run_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // The first byte picks how the pipe delivers the rest, and whether texts
  // are limited so that the conversion guard gets exercised.
  std::size_t chunk = (data[0] & 0x3f) + 1;
  tagspan::ConvertOptions options;
  if ((data[0] & 0x40) != 0) options.max_text = 8;
  std::string_view json(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    tagspan::AlistReader reader(options);
    for (std::size_t at = 0; at < json.size(); at += chunk) {
      reader.feed(json.substr(at, chunk));
    }
    tagspan::Document doc = reader.finish();
    check(doc.failures() == 0 || !doc.diagnostics().empty());
    (void)tagspan::printed_form(doc.root());
    scan_and_lay_out(tagspan::timeline_of(doc));
  } catch (const tagspan::Failure&) {
    // Not JSON, or no timeline: the run ends with a message.
  }
}
