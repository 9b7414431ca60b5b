// The check-in timeline read from the repository by "fossil sql".
#include "timeline/sql_rows.hpp"

#include <array>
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

constexpr char kHexDigits[] = "0123456789abcdef";

// The first bits of a UTF-8 lead byte, as fossil's reader takes them
// (SQLite's table: the lead bytes of 5 and 6 byte forms too).
constexpr unsigned char kLeadBits[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
    0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
    0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x00,
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b,
    0x0c, 0x0d, 0x0e, 0x0f, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
    0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

void put_escape(std::uint32_t unit, std::string& json) {
  json += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    json += kHexDigits[(unit >> shift) & 0xf];
  }
}

// A character that fossil's reader decoded, written as its JSON writer
// writes it: as a \u escape, beyond U+FFFF as a pair of them made by the
// UTF-16 rule whatever the value. A value too large even for that, which
// fossil's writer stops at (cutting its answer short), is U+FFFD here.
void put_decoded(std::uint32_t code, std::string& json) {
  // fossil's reader keeps the value in a signed int.
  if (static_cast<std::int32_t>(code) < 0x80 || (code & 0xFFFFF800) == 0xD800 ||
      (code & 0xFFFFFFFE) == 0xFFFE) {
    code = 0xFFFD;
  }
  if (code <= 0xFFFF) {
    put_escape(code, json);
    return;
  }
  std::uint32_t above = code - 0x10000;
  std::uint32_t high = 0xD800 | (above >> 10);
  if (high > 0xFFFF) {
    put_escape(0xFFFD, json);
    return;
  }
  put_escape(high, json);
  put_escape(0xDC00 | (above & 0x3FF), json);
}

// A byte below 0xC0, or a lead byte that nothing continues, which stands
// for itself.
void put_single(unsigned char byte, std::string& json) {
  switch (byte) {
    case '"':
      json += "\\\"";
      return;
    case '\\':
      json += "\\\\";
      return;
    case '\b':
      json += "\\b";
      return;
    case '\f':
      json += "\\f";
      return;
    case '\n':
      json += "\\n";
      return;
    case '\r':
      json += "\\r";
      return;
    case '\t':
      json += "\\t";
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte >= 0xC0) {
    // fossil writes other control characters raw, which JSON forbids and
    // the reader escapes anyway; a lone lead byte reads as its own value.
    put_escape(byte, json);
  } else {
    // ASCII, and a continuation byte that follows no lead byte: raw.
    json += static_cast<char>(byte);
  }
}

// Whether `held`, the start of a line, can still be the line "B".
bool may_be_begin(std::string_view held) {
  return held == "B" || held == "B\r" || held.empty();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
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

void SqlRows::fail(std::string_view what) const {
  throw Failure(
      "the timeline that \"fossil sql\" printed from the "
      "repository is not the query's: " +
      std::string(what) + " on line " + std::to_string(line_) +
      "; check that the fossil on PATH is the Fossil "
      "version-control client");
}

void SqlRows::start_row(std::string& json) {
  json += rows_ ? ",{" : "{";
  rows_ = true;
  field_ = Field::uuid;
  start_field(json);
}

void SqlRows::start_field(std::string& json) {
  nibble_ = -1;
  cut_ = false;
  lead_ = 0;
  field_started_ = false;
  absent_ = false;
  time_digits_ = false;
  time_zero_ = false;
  switch (field_) {
    case Field::uuid:
      json += "\"uuid\":\"";
      break;
    case Field::timestamp:
      json += ",\"timestamp\":";
      break;
    case Field::user:
    case Field::comment:
      break;  // written once its mark says it is there
    case Field::tags:
      in_tag_ = false;
      tags_open_ = false;
      break;
  }
}

void SqlRows::end_field(std::string& json) {
  if (nibble_ >= 0) fail("a byte is cut in half");
  switch (field_) {
    case Field::uuid:
      end_text(json);
      json += '"';
      break;
    case Field::timestamp:
      if (!field_started_) fail("a check-in has no time");
      if (!time_digits_) fail("a check-in's time is not a whole number");
      break;
    case Field::user:
    case Field::comment:
      if (!field_started_) fail("a text has no mark");
      if (!absent_) {
        end_text(json);
        json += '"';
      }
      break;
    case Field::tags:
      end_text(json);
      if (in_tag_) json += '"';
      if (tags_open_) json += ']';
      break;
  }
}

// The end of a text, or of one tag: a lead byte still waiting is written.
void SqlRows::end_text(std::string& json) {
  if (lead_ == 0) return;
  if (continued_) {
    put_decoded(code_, json);
  } else {
    put_single(lead_, json);
  }
  lead_ = 0;
}

void SqlRows::take_hex(char c, std::string& json) {
  int value = hex_value(c);
  if (value < 0) fail("a text is not in hex");
  if (nibble_ < 0) {
    nibble_ = value;
    return;
  }
  auto byte = static_cast<unsigned char>(nibble_ << 4 | value);
  nibble_ = -1;
  if (!cut_) take_byte(byte, json);
}

void SqlRows::take_byte(unsigned char byte, std::string& json) {
  // Texts reach fossil's JSON writer as C strings.
  if (byte == 0) {
    end_text(json);
    cut_ = true;
    return;
  }
  if (field_ == Field::tags) {
    if (byte == ',') {
      end_text(json);
      if (in_tag_) json += '"';
      in_tag_ = false;
      return;
    }
    if (!in_tag_) {
      if (is_fossil_space(byte)) return;
      json += tags_open_ ? ",\"" : ",\"tags\":[\"";
      tags_open_ = true;
      in_tag_ = true;
    }
  }
  if (lead_ != 0) {
    if ((byte & 0xC0) == 0x80) {
      if (!continued_) code_ = kLeadBits[lead_ - 0xC0];
      continued_ = true;
      code_ = (code_ << 6) + (byte & 0x3F);
      return;
    }
    end_text(json);
  }
  if (byte >= 0xC0) {
    lead_ = byte;
    continued_ = false;
    return;
  }
  put_single(byte, json);
}

void SqlRows::feed(std::string_view chunk, std::string& json) {
  for (char c : chunk) {
    switch (state_) {
      case State::before:
        // Lines before the query's, as fossil printed them, until "B".
        marker_ += c;
        if (marker_ == "B\n" || marker_ == "B\r\n") {
          json += "{\"payload\":{\"timeline\":[";
          marker_.clear();
          state_ = State::line_start;
        } else if (!may_be_begin(marker_)) {
          json += marker_;
          state_ = c == '\n' ? State::before : State::tail;
          marker_.clear();
        }
        if (c == '\n') ++line_;
        continue;
      case State::tail:
        json += c;
        if (c == '\n') {
          state_ = State::before;
          ++line_;
        }
        continue;
      case State::after:
        // What fossil printed after the query's lines, as it printed it.
        json += c;
        if (c == '\n') ++line_;
        continue;
      case State::line_start:
        break;
      case State::in_row:
        take_row_byte(c, json);
        continue;
    }
    // At the start of a line inside the query's output.
    if (c == '\r') continue;
    if (c == '\n') {
      if (marker_ != "E") fail("a line is neither a check-in nor the end");
      ++line_;
      json += "]}}\n";
      state_ = State::after;
      marker_.clear();
      continue;
    }
    if (marker_ == "R" && c == ' ') {
      state_ = State::in_row;
      marker_.clear();
      start_row(json);
      continue;
    }
    marker_ += c;
    if (marker_.size() > 1) fail("a line is neither a check-in nor the end");
  }
}

void SqlRows::take_row_byte(char c, std::string& json) {
  if (c == ' ') {
    end_field(json);
    if (field_ == Field::tags) fail("a check-in has too many parts");
    field_ = static_cast<Field>(static_cast<int>(field_) + 1);
    start_field(json);
    return;
  }
  if (c == '\r') return;
  if (c == '\n') {
    if (field_ != Field::tags) fail("a check-in has too few parts");
    end_field(json);
    json += '}';
    state_ = State::line_start;
    ++line_;
    return;
  }
  switch (field_) {
    case Field::timestamp: {
      // It goes out as a JSON number: a minus, then 0 or no leading zero.
      bool digit = c >= '0' && c <= '9';
      if (!(digit || (c == '-' && !field_started_)) || (digit && time_zero_)) {
        fail("a check-in's time is not a whole number");
      }
      if (digit) {
        time_zero_ = !time_digits_ && c == '0';
        time_digits_ = true;
      }
      field_started_ = true;
      json += c;
      return;
    }
    case Field::user:
    case Field::comment:
      if (!field_started_) {
        if (c != '=' && c != '-') fail("a text has no mark");
        field_started_ = true;
        absent_ = c == '-';
        if (!absent_) {
          json += field_ == Field::user ? ",\"user\":\"" : ",\"comment\":\"";
        }
        return;
      }
      if (absent_) fail("a missing text has a value");
      take_hex(c, json);
      return;
    case Field::uuid:
    case Field::tags:
      take_hex(c, json);
      return;
  }
}

}  // namespace tagspan::detail
