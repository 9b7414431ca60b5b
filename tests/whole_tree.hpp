// A test helper: the whole of a tree as one string, nothing shortened, so
// that two trees compare equal exactly when their strings do.
#ifndef TAGSPAN_TESTS_WHOLE_TREE_HPP_
#define TAGSPAN_TESTS_WHOLE_TREE_HPP_

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "timeline.hpp"
#include "timeline/reader.hpp"

namespace tagspan::testing_helpers {

inline void AppendEscaped(std::string& out, std::string_view bytes) {
  out += '"';
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      char hex[8];
      (void)std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  out += '"';
}

// The children of `node`, as a vector, for tests that pick one out.
inline std::vector<const Node*> ChildrenOf(const Node* node) {
  Children children = children_of(node);
  return {children.begin(), children.end()};
}

struct WholeLevel {
  Children::Iterator next;
  Children::Iterator end;
  char close;
  bool first;
  bool keyed;  // the children of an alist, each with its key
};

// Writes `node`'s key if it has one, then its scalar or the opening of its
// list.
inline void AppendWholeNode(std::string& out, const Node* node, bool keyed,
                            std::vector<WholeLevel>& levels) {
  // A member whose key could not be stored is left with the empty value
  // and no key.
  if (keyed && (kind_of(node) != NodeKind::empty || !key_of(node).empty())) {
    AppendEscaped(out, key_of(node));
    out += ": ";
  }
  char digits[64];
  char* end = digits + sizeof digits;
  switch (kind_of(node)) {
    case NodeKind::alist:
    case NodeKind::list: {
      bool alist = kind_of(node) == NodeKind::alist;
      out += alist ? '{' : '[';
      Children children = children_of(node);
      levels.push_back(
          {children.begin(), children.end(), alist ? '}' : ']', true, alist});
      break;
    }
    case NodeKind::text:
      AppendEscaped(out, text_of(node));
      break;
    case NodeKind::integer:
      out.append(digits, std::to_chars(digits, end, integer_of(node)).ptr);
      break;
    case NodeKind::unsigned_integer:
      out.append(digits, std::to_chars(digits, end, unsigned_of(node)).ptr);
      out += 'u';
      break;
    case NodeKind::real: {
      std::string_view r(
          digits, static_cast<std::size_t>(
                      std::to_chars(digits, end, real_of(node)).ptr - digits));
      out += r;
      if (r.find_first_of(".en") == std::string_view::npos) out += ".0";
      break;
    }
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

// JSON-like, every byte shown: an unsigned integer ends in "u", a real
// always shows a point or an exponent, the empty value is "(empty)", and
// bytes outside printable ASCII are \xNN. Iterative, for any depth.
inline std::string WholeTree(const Node* node) {
  if (node == nullptr) return "(absent)";
  std::string out;
  std::vector<WholeLevel> levels;
  AppendWholeNode(out, node, false, levels);
  while (!levels.empty()) {
    WholeLevel& level = levels.back();
    if (level.next == level.end) {
      out += level.close;
      levels.pop_back();
      continue;
    }
    if (!level.first) out += ", ";
    level.first = false;
    const Node* child = *level.next++;
    AppendWholeNode(out, child, level.keyed, levels);
  }
  return out;
}

}  // namespace tagspan::testing_helpers

#endif  // TAGSPAN_TESTS_WHOLE_TREE_HPP_
