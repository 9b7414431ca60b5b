// Reading a built tree, decoded here and nowhere else, and its printed form.
#include "timeline/node.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace tagspan {

const Node* detail::next_child(const Node* node) {
  // Links are relative, so this works only on a node in its place in the run: a copied Node would
  // lead elsewhere.
  return node->next == 0 ? nullptr : node + node->next;
}

const Node* detail::first_child(const Node* node) {
  // kEmptyObject has to be ruled out before the addition below, as it is a marker and not a
  // distance.
  if (!is_list(node) || node->first == 0 || node->first == kEmptyObject) {
    return nullptr;
  }
  return node + node->first;
}

NodeKind kind_of(const Node* node) {
  // The kind is in the low four bits; the key's link above them is masked off. Unlike is(), this
  // needs a node that is not null.
  return static_cast<NodeKind>(node->key_kind & detail::kKindMask);
}

namespace {

bool is(const Node* node, NodeKind kind) {
  // The null test comes first, so the accessors built on this take a null node and give their
  // empty or zero value.
  return node != nullptr && kind_of(node) == kind;
}

}  // namespace

std::string_view key_of(const Node* node) {
  const detail::StoredKey* key = node == nullptr ? nullptr : detail::key(node);
  return key == nullptr ? std::string_view() : detail::key_bytes(key);
}

std::string_view text_of(const Node* node) {
  // A text node is given its text as soon as it is made; until then, none.
  if (!is(node, NodeKind::text) || node->text == nullptr) return {};
  return detail::key_bytes(node->text);
}

std::int64_t integer_of(const Node* node) {
  // The kind decides which union member may be read. Nothing is converted: a number stored as
  // unsigned_integer gives 0 here.
  return is(node, NodeKind::integer) ? node->integer : 0;
}

std::uint64_t unsigned_of(const Node* node) {
  return is(node, NodeKind::unsigned_integer) ? node->unsigned_integer : 0;
}

double real_of(const Node* node) {
  return is(node, NodeKind::real) ? node->real : 0;
}

bool is_list(const Node* node) {
  return is(node, NodeKind::alist) || is(node, NodeKind::list);
}

bool is_there(const Node* node) {
  // Only an absent node and false fail this; null, 0, empty text and an empty list all count as
  // there.
  return node != nullptr && kind_of(node) != NodeKind::false_value;
}

const Node* alist_ref(std::string_view key, const Node* node) {
  if (!is(node, NodeKind::alist)) return nullptr;
  for (const Node* entry : children_of(node)) {
    // key_of gives an empty view for a missing key too, so without the first test a search for ""
    // would match an entry that has no key.
    if (detail::key(entry) != nullptr && key_of(entry) == key) return entry;
  }
  return nullptr;
}

void detail::append_quoted(std::string& out, std::string_view text,
                           std::size_t limit) {
  out += '"';
  // The limit counts bytes of `text` before escaping, so the output can be longer, and a cut may
  // fall inside a UTF-8 sequence.
  std::size_t shown = std::min(text.size(), limit);
  for (char c : text.substr(0, shown)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (auto byte = static_cast<unsigned char>(c); byte < 0x20) {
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

// A list whose children are being written.
struct Level {
  // The child to write next; null once all are written and only `close` is left.
  const Node* next;
  char close;
  bool first;
};

// Writes `node`'s key, then its scalar or the opening of its list.
void append_node(std::string& out, const Node* node, bool with_key,
                 std::vector<Level>& levels) {
  if (with_key && detail::key(node) != nullptr) {
    detail::append_quoted(out, key_of(node), 40);
    out += ": ";
  }
  char digits[64];
  char* end = digits + sizeof digits;
  switch (kind_of(node)) {
    case NodeKind::alist:
    case NodeKind::list: {
      bool alist = kind_of(node) == NodeKind::alist;
      if (const Node* first = detail::first_child(node)) {
        out += alist ? '{' : '[';
        // Only a list with children gets a level; printed_form writes them and the closing bracket
        // later.
        levels.push_back({first, alist ? '}' : ']', true});
      } else {
        out += node->first == detail::kEmptyObject ? "{}" : "[]";
      }
      break;
    }
    case NodeKind::text:
      detail::append_quoted(out, text_of(node), 60);
      break;
    case NodeKind::integer:
      out.append(digits, std::to_chars(digits, end, node->integer).ptr);
      break;
    case NodeKind::unsigned_integer:
      out.append(digits,
                 std::to_chars(digits, end, node->unsigned_integer).ptr);
      break;
    case NodeKind::real:
      out.append(digits, std::to_chars(digits, end, node->real).ptr);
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
    // Tested between nodes, so the result can pass kLimit by one node's key and value; lists still
    // open are then left unclosed.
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
    // Move on before append_node: it may push a level, which can reallocate the vector and leave
    // `level` dangling.
    level.next = detail::next_child(child);
    append_node(out, child, true, levels);
  }
  return out;
}

}  // namespace tagspan
