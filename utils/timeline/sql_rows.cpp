// The check-in timeline read from the repository by "fossil sql".
#include "timeline/sql_rows.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <string>

#include "arguments.hpp"
#include "failure.hpp"

namespace tagspan::detail {

namespace {

// The rows of fossil's JSON timeline (json_timeline.c: the check-ins of
// event, newest first, by the same words so that SQLite orders equal times
// alike) and what json_artifact_for_ci makes of each: the user and comment
// of an amendment (tags 3 and 2, a NULL value read as empty text), else the
// check-in's own; a NULL one has no member; the time as whole seconds; the
// tags as info_tags_of_checkin joins them. Every text goes out in hex, so
// no byte of it can be taken for the shell's output or cut there.
constexpr const char* kQuery =
    "SELECT 'B';\n"
    "SELECT 'R ' || hex(blob.uuid) || ' '\n"
    "  || coalesce(CAST(strftime('%s',event.mtime) AS INTEGER), 0) || ' '\n"
    "  || coalesce((SELECT '=' || hex(coalesce(value, '')) FROM tagxref\n"
    "                WHERE tagid=3 AND rid=blob.rid),\n"
    "              CASE WHEN event.user IS NULL THEN '-'\n"
    "                   ELSE '=' || hex(event.user) END) || ' '\n"
    "  || coalesce((SELECT '=' || hex(coalesce(value, '')) FROM tagxref\n"
    "                WHERE tagid=2 AND rid=blob.rid),\n"
    "              CASE WHEN event.comment IS NULL THEN '-'\n"
    "                   ELSE '=' || hex(event.comment) END) || ' '\n"
    "  || hex((SELECT group_concat(substr(tagname, 5), ', ')"
    " FROM tagxref, tag"
    " WHERE tagxref.rid=blob.rid AND tagxref.tagtype>0"
    " AND tag.tagid=tagxref.tagid"
    " AND tag.tagname GLOB 'sym-*'))\n"
    " FROM event JOIN blob WHERE blob.rid=event.objid"
    " AND event.type IN('ci') ORDER BY event.mtime DESC;\n"
    "SELECT 'E';\n";

// Each byte's value as a hex digit; kNotHex for a byte that is none.
constexpr unsigned kNotHex = 0x10;
constexpr std::array<std::uint8_t, 256> kHexValue = [] {
  std::array<std::uint8_t, 256> value{};
  value.fill(kNotHex);
  for (int i = 0; i < 16; ++i) {
    value["0123456789ABCDEF"[i]] = value["0123456789abcdef"[i]] =
        static_cast<std::uint8_t>(i);
  }
  return value;
}();

// `hex` decoded into `bytes`, a trailing half byte dropped; false if a
// digit is not hex.
bool decode_hex(std::string_view hex, std::string& bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(hex.data());
  bytes.resize(hex.size() / 2);
  unsigned bad = hex.size() % 2 != 0 ? kHexValue[in[hex.size() - 1]] : 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned high = kHexValue[in[2 * i]];
    unsigned low = kHexValue[in[2 * i + 1]];
    bad |= high | low;
    bytes[i] = static_cast<char>(high << 4 | low);
  }
  return (bad & kNotHex) == 0;
}

// `code`, at most U+10FFFF, in UTF-8.
void put_code(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
    return;
  }
  int more = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;  // after the lead
  constexpr unsigned kLead[] = {0, 0xC0, 0xE0, 0xF0};
  out += static_cast<char>(kLead[more] | code >> (6 * more));
  for (int i = more - 1; i >= 0; --i) {
    out += static_cast<char>(0x80 | (code >> (6 * i) & 0x3F));
  }
}

// A character that fossil's reader decoded, as the JSON way stores it:
// fossil's writer makes a \u escape of it, beyond U+FFFF a pair made by
// the UTF-16 rule whatever the value, and U+FFFD of a value too large even
// for that; the reader's repair makes U+FFFD of a half that pairs with
// nothing.
void put_decoded(std::uint32_t code, std::string& out) {
  // fossil's reader keeps the value in a signed int.
  if (static_cast<std::int32_t>(code) < 0x80 || (code & 0xFFFFF800) == 0xD800 ||
      (code & 0xFFFFFFFE) == 0xFFFE) {
    code = 0xFFFD;
  }
  if (code <= 0xFFFF) {
    put_code(code, out);
    return;
  }
  std::uint32_t above = code - 0x10000;
  std::uint32_t high = 0xD800 | (above >> 10);
  if (high > 0xFFFF) {
    put_code(0xFFFD, out);
  } else if (high <= 0xDBFF) {
    put_code(0x10000 + ((high & 0x3FF) << 10) + (above & 0x3FF), out);
  } else {
    // The first half is no first half: the second pairs with nothing.
    put_code(high >= 0xE000 ? high : 0xFFFD, out);
    put_code(0xFFFD, out);
  }
}

// `bytes`, no NUL among them, as the JSON way stores them: read as
// fossil's loose UTF-8, where a lead byte that nothing continues stands for
// its own value and any other byte for itself.
void put_fossil_text(std::string_view bytes, std::string& out) {
  unsigned char lead = 0;
  std::uint32_t code = 0;
  bool continued = false;
  auto end_character = [&] {
    if (lead == 0) return;
    if (continued) {
      put_decoded(code, out);
    } else {
      put_code(lead, out);
    }
    lead = 0;
  };
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (lead != 0) {
      if ((byte & 0xC0) == 0x80) {
        // SQLite's first bits of a lead byte, of 5 and 6 byte forms too.
        if (!continued) code = lead & (0x7Fu >> std::countl_one(lead));
        continued = true;
        code = (code << 6) + (byte & 0x3F);
        continue;
      }
      end_character();
    }
    if (byte >= 0xC0) {
      lead = byte;
      continued = false;
    } else {
      out += c;
    }
  }
  end_character();
}

json::string_view key(std::string_view name) {
  return {name.data(), name.size()};
}

// What the JSON reader makes of a check-in's time, checked to be a whole
// number: an integer where one holds it, else a real.
void put_time(std::string_view digits, Builder& builder) {
  boost::system::error_code ec;
  const char* end = digits.data() + digits.size();
  json::string_view text(digits.data(), digits.size());
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  if (std::from_chars(digits.data(), end, integer).ec == std::errc()) {
    builder.on_int64(integer, text, ec);
  } else if (std::from_chars(digits.data(), end, unsigned_integer).ec ==
             std::errc()) {
    builder.on_uint64(unsigned_integer, text, ec);
  } else {
    builder.on_double(digits.front() == '-' ? -1.0 : 1.0, text, ec);
  }
}

constexpr std::string_view kRowKeys[] = {"uuid", "timestamp", "user",
                                         "comment"};

// What a check-in's time holds, checked to be JSON's form of a whole number
// as far as it goes (a minus, then 0 or no leading zero): -1 if it is not,
// else its number of digits.
int time_digits(std::string_view time) {
  int digits = 0;
  bool zero = false;
  for (std::size_t i = 0; i < time.size(); ++i) {
    bool digit = time[i] >= '0' && time[i] <= '9';
    if (!(digit || (time[i] == '-' && i == 0)) || (digit && zero)) return -1;
    if (digit) zero = digits++ == 0 && time[i] == '0';
  }
  return digits;
}

}  // namespace

std::span<const std::string> sql_timeline_arguments() {
  // A fossil's shell may start in another output mode (2.12 quotes texts)
  // and read the user's ~/.sqliterc first; these undo both. Made on first
  // use, where a lack of memory can still be told.
  static const std::array<std::string, 12> arguments = {
      "sql",       "--readonly", "-init", "/dev/null", "-batch", "-list",
      "-noheader", "-nullvalue", "",      "-newline",  "\n",     kQuery};
  return arguments;
}

SqlRows::SqlRows(ConvertOptions options)
    : options_(options), builder_(options) {}

void SqlRows::fail(std::string_view what) const {
  throw Failure(
      "the timeline that \"fossil sql\" printed from the "
      "repository is not the query's: " +
      std::string(what) + " on line " + std::to_string(line_) +
      "; check that the fossil on PATH is the Fossil "
      "version-control client");
}

void SqlRows::feed(std::string_view chunk) {
  while (!chunk.empty()) {
    if (state_ == State::after) {
      // White space may follow, as it may a JSON document.
      std::string_view blank =
          chunk.substr(0, chunk.find_first_not_of(" \t\r\n"));
      line_ += static_cast<std::size_t>(std::ranges::count(blank, '\n'));
      if (blank.size() < chunk.size()) fail("text follows the end");
      return;
    }
    std::size_t newline = chunk.find('\n');
    if (newline == std::string_view::npos) {
      held_.append(chunk);
      return;
    }
    std::string_view line = chunk.substr(0, newline);
    if (!held_.empty()) {
      held_.append(line);
      line = held_;
    }
    take_line(line, true);
    held_.clear();
    ++line_;
    chunk.remove_prefix(newline + 1);
  }
}

void SqlRows::end() {
  if (held_.empty() || state_ == State::after) return;
  take_line(held_, false);
  held_.clear();
}

void SqlRows::take_line(std::string_view line, bool ended) {
  boost::system::error_code ec;
  if (state_ == State::before) {
    if (ended && (line == "B" || line == "B\r")) {
      builder_.on_object_begin(ec);
      builder_.on_key(key(kPayloadKey), 0, ec);
      builder_.on_object_begin(ec);
      builder_.on_key(key(kTimelineKey), 0, ec);
      builder_.on_array_begin(ec);
      state_ = State::rows;
    } else if (options_.fossil_said != nullptr) {
      // fossil's words before the rows, as they are.
      options_.fossil_said(ended ? std::string(line) + '\n' : held_);
    }
    return;
  }
  // Inside the query's lines a CR is nothing, wherever it is.
  if (line.find('\r') != std::string_view::npos) {
    line_copy_.assign(line);
    std::erase(line_copy_, '\r');
    line = line_copy_;
  }
  if (line.starts_with("R ")) {
    take_row(line.substr(2), ended);
  } else if (ended && line == "E") {
    builder_.on_array_end(0, ec);
    builder_.on_object_end(0, ec);
    builder_.on_object_end(0, ec);
    state_ = State::after;
  } else if (ended || line.size() > 1) {
    fail("a line is neither a check-in nor the end");
  }
}

void SqlRows::take_row(std::string_view row, bool ended) {
  boost::system::error_code ec;
  builder_.on_object_begin(ec);
  // Its parts in their order: uuid, time, user, comment, tags; each is
  // checked as far as it goes, then at its end, as fossil wrote it.
  for (std::size_t field = 0;; ++field) {
    std::size_t space = row.find(' ');
    bool last = space == std::string_view::npos;
    std::string_view part = row.substr(0, space);
    row.remove_prefix(last ? row.size() : space + 1);
    bool time = field == 1;
    // A user or comment: "=" then the text, "-" for a NULL (no member).
    bool marked = field == 2 || field == 3;
    int digits = time ? time_digits(part) : 0;
    if (digits < 0) fail("a check-in's time is not a whole number");
    if (marked && !part.empty() && part[0] != '=' && part[0] != '-') {
      fail("a text has no mark");
    }
    if (marked && part.starts_with('-') && part.size() > 1) {
      fail("a missing text has a value");
    }
    bool text = !time && (!marked || part.starts_with('='));
    std::string_view hex = marked ? part.substr(text ? 1 : 0) : part;
    if (text && !decode_hex(hex, bytes_)) fail("a text is not in hex");
    if (last && !ended) return;
    if (last && field != 4) fail("a check-in has too few parts");
    if (text && hex.size() % 2 != 0) fail("a byte is cut in half");
    if (time && part.empty()) fail("a check-in has no time");
    if (time && digits == 0) fail("a check-in's time is not a whole number");
    if (marked && part.empty()) fail("a text has no mark");
    // Texts reach fossil's JSON writer as C strings.
    std::string_view bytes(bytes_);
    bytes = bytes.substr(0, bytes.find('\0'));
    if (field == 4) {
      put_tags(bytes);
    } else if (time || text) {
      builder_.on_key(key(kRowKeys[field]), 0, ec);
      if (time) {
        put_time(part, builder_);
      } else {
        put_text(bytes);
      }
    }
    if (last) break;
    if (field == 4) fail("a check-in has too many parts");
  }
  builder_.on_object_end(0, ec);
}

void SqlRows::put_text(std::string_view bytes) {
  boost::system::error_code ec;
  if (std::ranges::any_of(bytes, [](char c) { return (c & 0x80) != 0; })) {
    text_.clear();
    put_fossil_text(bytes, text_);
    bytes = text_;
  }
  builder_.on_string({bytes.data(), bytes.size()}, bytes.size(), ec);
}

// The tags as fossil splits them: at each comma, white space before a tag
// skipped, no empty tag; no member when there is none.
void SqlRows::put_tags(std::string_view bytes) {
  boost::system::error_code ec;
  bool open = false;
  while (!bytes.empty()) {
    std::size_t comma = bytes.find(',');
    std::string_view tag = bytes.substr(0, comma);
    bytes.remove_prefix(comma == std::string_view::npos ? bytes.size()
                                                        : comma + 1);
    while (!tag.empty() && is_fossil_space(static_cast<unsigned char>(tag[0])))
      tag.remove_prefix(1);
    if (tag.empty()) continue;
    if (!open) {
      builder_.on_key(key("tags"), 0, ec);
      builder_.on_array_begin(ec);
      open = true;
    }
    put_text(tag);
  }
  if (open) builder_.on_array_end(0, ec);
}

}  // namespace tagspan::detail
