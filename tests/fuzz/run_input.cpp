#include "run_input.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../feed_in_chunks.hpp"
#include "../whole_tree.hpp"
#include "history/checkin.hpp"
#include "history/scan.hpp"
#include "history/window_note.hpp"
#include "report.hpp"
#include "report/layout.hpp"
#include "timeline.hpp"
#include "timeline/reader.hpp"
#include "timeline/sql_rows.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The size of the window by the rule, worked out apart from the scan: the
// check-ins that list `branch` among their tags, oldest first, from the first
// whose other tags hold `start` to the first from there whose hold `end`.
std::size_t rows_by_the_rule(const tagspan::Node* checkins,
                             std::string_view branch, std::string_view start,
                             std::string_view end) {
  struct Marks {
    bool start = false;
    bool end = false;
  };
  std::vector<Marks> on_branch;  // newest first, as listed
  for (const tagspan::Node* e : tagspan::children_of(checkins)) {
    const tagspan::Node* tags = tagspan::alist_ref("tags", e);
    if (tags == nullptr || tagspan::kind_of(tags) != tagspan::NodeKind::list) {
      continue;
    }
    std::vector<std::string_view> texts;
    for (const tagspan::Node* t : tagspan::children_of(tags)) {
      if (tagspan::kind_of(t) == tagspan::NodeKind::text) {
        texts.push_back(tagspan::text_of(t));
      }
    }
    auto holds = [&](std::string_view tag) {
      return tag != branch &&
             std::find(texts.begin(), texts.end(), tag) != texts.end();
    };
    if (std::find(texts.begin(), texts.end(), branch) == texts.end()) continue;
    on_branch.push_back({holds(start), holds(end)});
  }
  std::reverse(on_branch.begin(), on_branch.end());
  auto opened = std::find_if(on_branch.begin(), on_branch.end(),
                             [](const Marks& m) { return m.start; });
  if (opened == on_branch.end()) return 0;
  // An end tag seen before the start closes the window before it opens.
  if (std::any_of(on_branch.begin(), opened,
                  [](const Marks& m) { return m.end; })) {
    return 0;
  }
  auto closed = std::find_if(opened, on_branch.end(),
                             [](const Marks& m) { return m.end; });
  return static_cast<std::size_t>(closed - opened) +
         (closed == on_branch.end() ? 0 : 1);
}

// True when `line` holds nothing a terminal acts on: valid UTF-8 with no
// control character but newline and tab, and nothing that reorders the
// line (the bidirectional controls).
bool acts_on_no_terminal(std::string_view line) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(line.data());
  const auto* end = p + line.size();
  while (p < end) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, end - p, &cp);
    if (n <= 0) return false;
    bool control = cp < 0x20 || (cp >= 0x7f && cp <= 0x9f);
    if (control && cp != '\n' && cp != '\t') return false;
    bool bidi = cp == 0x61c || cp == 0x200e || cp == 0x200f ||
                (cp >= 0x202a && cp <= 0x202e) ||
                (cp >= 0x2066 && cp <= 0x2069);
    if (bidi) return false;
    p += n;
  }
  return true;
}

// The rows and note of every window, or the failure that ended its scan.
std::string scan_and_lay_out(const tagspan::Node* checkins) {
  struct Triple {
    const char* branch;
    const char* start;
    const char* end;
  };
  static constexpr Triple kTriples[] = {
      {"trunk", "v1.0", "v1.1"},  {"trunk", "v1.0", "v1.0"},
      {"feature", "v1.0", "v9"},  {"trunk", "trunk", "v1.1"},
      {"trunk", "v1.0", "trunk"}, {"", "", ""}};
  std::string outcome;
  for (const Triple& t : kTriples) {
    try {
      std::string out;
      tagspan::WindowSeen seen;
      tagspan::Rows window =
          tagspan::scan_timeline(checkins, t.branch, t.start, t.end, &seen);
      for (const tagspan::HistoryRow& row : window.rows) {
        check(row.time_label.size() == 12);
        std::size_t before = out.size();
        tagspan::append_line(out, row, tagspan::TextForm::exact);
        check(std::string_view(out).substr(before, row.user.size()) ==
              row.user);
        out += '\n';
        std::string shown;
        tagspan::append_line(shown, row, tagspan::TextForm::visible);
        check(acts_on_no_terminal(shown));
      }
      check(window.rows.size() ==
            rows_by_the_rule(checkins, t.branch, t.start, t.end));
      // A note exactly when the window did not open or did not close.
      std::string note =
          tagspan::window_note(checkins, t.branch, t.start, t.end, seen);
      check(note.empty() == (seen.opened && seen.closed && !seen.closed_first));
      outcome += out + note + '\n';
    } catch (const tagspan::Failure& failure) {
      // A damaged check-in in the window ends the run with a message.
      outcome += failure.message() + '\n';
    }
  }
  return outcome;
}

// The check-ins of `doc` and of `kept`, the same text read with only the
// members the scan reads, hold the same values under those keys.
void check_kept_members(const tagspan::Node* checkins,
                        const tagspan::Node* kept) {
  tagspan::Children all = tagspan::children_of(checkins);
  tagspan::Children few = tagspan::children_of(kept);
  auto a = all.begin();
  auto f = few.begin();
  for (; a != all.end() && f != few.end(); ++a, ++f) {
    check(tagspan::kind_of(*a) == tagspan::kind_of(*f));
    for (std::string_view key : tagspan::kCheckinMembersRead) {
      check(tagspan::testing_helpers::WholeTree(tagspan::alist_ref(key, *a)) ==
            tagspan::testing_helpers::WholeTree(tagspan::alist_ref(key, *f)));
    }
  }
  check(a == all.end() && f == few.end());
}

// What reading comes to: the whole tree and the guard's account, or the
// message of the Failure that ended it.
template <typename Feed>
std::string outcome(const tagspan::ConvertOptions& options, Feed feed) {
  try {
    tagspan::AlistReader reader(options);
    feed(reader);
    tagspan::Document doc = reader.finish();
    return tagspan::testing_helpers::WholeTree(doc.root()) + "\n" +
           std::to_string(doc.failures()) + "\n" + doc.diagnostics();
  } catch (const tagspan::Failure& failure) {
    // How basic_parser names a broken escape, and the byte it names, can
    // depend on where a chunk ended; the kind of failure must not.
    std::string message = failure.message();
    return "Failure: " + message.substr(0, message.find(':'));
  }
}

// Fed whole, the reader takes its fast paths for whole strings and recent
// keys; fed in chunks, the slow ones. Both must build the same tree.
void check_chunking(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  tagspan::ConvertOptions options;
  if ((data[0] & 0x40) != 0) options.max_text = 8;
  std::string_view json(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string whole = outcome(
      options, [&](tagspan::AlistReader& reader) { reader.feed(json); });
  std::uint32_t seed = 2166136261u;
  for (std::uint8_t byte : std::string_view(json).substr(0, 64)) {
    seed = (seed ^ byte) * 16777619u;
  }
  std::string chunked = outcome(options, [&](tagspan::AlistReader& reader) {
    tagspan::testing_helpers::FeedInPieces(reader, json, [&seed] {
      seed = seed * 1103515245u + 12345u;
      return 1 + (seed >> 16) % 17;
    });
  });
  if (whole != chunked) std::abort();
}

// The same input as "fossil sql"'s output, read whole and in chunks: the
// same tree or the same failure, and a tree the scan can read.
void check_sql_rows(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t chunk = (data[0] & 0x3f) + 1;
  auto read = [&](std::size_t piece) -> std::string {
    tagspan::ConvertOptions options;
    if ((data[0] & 0x40) != 0) options.max_text = 8;
    try {
      tagspan::detail::SqlRows rows(options);
      for (std::size_t at = 0; at < output.size(); at += piece) {
        rows.feed(output.substr(at, piece));
      }
      rows.end();
      if (!rows.whole()) return "not whole";
      tagspan::Document doc = rows.finish();
      return tagspan::testing_helpers::WholeTree(doc.root()) + "\n" +
             scan_and_lay_out(tagspan::timeline_of(doc));
    } catch (const tagspan::Failure& failure) {
      return "Failure: " + failure.message();
    }
  };
  check(read(output.size() + 1) == read(chunk));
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
  tagspan::Document doc;
  try {
    doc = tagspan::testing_helpers::ReadInChunks(json, chunk, options);
  } catch (const tagspan::Failure&) {
    return;  // not JSON: the run ends with a message
  }
  check(doc.failures() == 0 || !doc.diagnostics().empty());
  (void)tagspan::printed_form(doc.root());
  // A run stores only the members it reads, and must see all it would
  // have seen, the guard's account included.
  options.checkin_members = tagspan::kCheckinMembersRead;
  tagspan::Document kept =
      tagspan::testing_helpers::ReadInChunks(json, chunk, options);
  check(kept.failures() == doc.failures());
  check(kept.diagnostics() == doc.diagnostics());
  const tagspan::Node* checkins = nullptr;
  try {
    checkins = tagspan::timeline_of(doc);
  } catch (const tagspan::Failure&) {
    // No timeline: the run ends with a message, the same for both.
    try {
      (void)tagspan::timeline_of(kept);
    } catch (const tagspan::Failure&) {
      return;
    }
    check(false);
  }
  const tagspan::Node* kept_checkins = tagspan::timeline_of(kept);
  check_kept_members(checkins, kept_checkins);
  check(scan_and_lay_out(checkins) == scan_and_lay_out(kept_checkins));
}

void run_input_and_chunks(const std::uint8_t* data, std::size_t size) {
  run_input(data, size);
  check_chunking(data, size);
  check_sql_rows(data, size);
}
