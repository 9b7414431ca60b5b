// The one-line readable form of a node, for diagnostics and for printing
// values that are not texts.
#include "timeline/printed_form.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "timeline.hpp"
#include "timeline/node.hpp"
#include "timeline/reader.hpp"

namespace tagspan {

void detail::append_quoted(std::string& out, std::string_view text,
                           std::size_t limit) {
  out += '"';
  std::size_t shown = std::min(text.size(), limit);
  for (char c : text.substr(0, shown)) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20) {
      char hex[8];
      (void)std::snprintf(hex, sizeof hex, "\\u%04x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  if (shown < text.size()) out += "...";
  out += '"';
}

namespace {

void append_number(std::string& out, const Node* node) {
  char digits[64];
  std::to_chars_result r{};
  switch (kind_of(node)) {
    case NodeKind::integer:
      r = std::to_chars(digits, digits + sizeof digits, integer_of(node));
      break;
    case NodeKind::unsigned_integer:
      r = std::to_chars(digits, digits + sizeof digits, unsigned_of(node));
      break;
    default:
      r = std::to_chars(digits, digits + sizeof digits, real_of(node));
      break;
  }
  out.append(digits, r.ptr);
}

// Writes one node: its key, then a scalar or the opening of a list, whose
// children the caller's loop writes.
struct Level {
  const Node* next;
  char close;
  bool first;
};

void append_node(std::string& out, const Node* node, bool with_key,
                 std::vector<Level>& levels) {
  if (with_key && detail::key(node) != nullptr) {
    detail::append_quoted(out, key_of(node), 40);
    out += ": ";
  }
  switch (kind_of(node)) {
    case NodeKind::alist:
    case NodeKind::list: {
      char close = kind_of(node) == NodeKind::alist ? '}' : ']';
      if (const Node* first = detail::first_child(node)) {
        out += kind_of(node) == NodeKind::alist ? '{' : '[';
        levels.push_back({first, close, true});
      } else {
        // An empty object is an empty list, quoted as it was written.
        out += node->first == detail::kEmptyObject ? "{}" : "[]";
      }
      break;
    }
    case NodeKind::text:
      detail::append_quoted(out, text_of(node), 60);
      break;
    case NodeKind::integer:
    case NodeKind::unsigned_integer:
    case NodeKind::real:
      append_number(out, node);
      break;
    case NodeKind::true_value:
      out += "true";
      break;
    case NodeKind::false_value:
      out += "false";
      break;
    case NodeKind::null:
      out += "null";
      break;
    case NodeKind::empty:
      out += "(empty)";
      break;
  }
}

}  // namespace

std::string printed_form(const Node* node) {
  // Iterative and bounded: a node may be nested far deeper than any stack.
  constexpr std::size_t kLimit = 200;
  if (node == nullptr) return "(absent)";
  std::string out;
  std::vector<Level> levels;
  append_node(out, node, false, levels);
  while (!levels.empty()) {
    if (out.size() > kLimit) {
      out += "...";
      break;
    }
    Level& level = levels.back();
    if (level.next == nullptr) {
      out += level.close;
      levels.pop_back();
      continue;
    }
    if (!level.first) out += ", ";
    level.first = false;
    const Node* child = level.next;
    level.next = detail::next_child(child);
    append_node(out, child, true, levels);
  }
  return out;
}

}  // namespace tagspan
