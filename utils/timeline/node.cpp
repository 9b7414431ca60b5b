// Reading a built tree: the kinds, links, texts, keys and lookups of its
// nodes, decoded here and nowhere else.
#include "timeline/node.hpp"

#include "timeline.hpp"
#include "timeline/reader.hpp"
#include "timeline/stored_key.hpp"

namespace tagspan {

// `node` must not be null, since its link is read at once; the walk ends when that link is 0.
const Node* detail::next_child(const Node* node) {
  return next_sibling(node);
}

// The kind is checked first because `first` shares its bytes with the scalar values: an integer 5
// would otherwise be followed as a link five nodes on.
const Node* detail::first_child(const Node* node) {
  return is_list(node) ? first_child_of_list(node) : nullptr;
}

// Unlike the readers below, this one needs a node: null is not caught.
NodeKind kind_of(const Node* node) {
  return detail::kind(node);
}

std::string_view key_of(const Node* node) {
  if (node == nullptr) return {};
  const detail::StoredKey* key = detail::key(node);
  return key == nullptr ? std::string_view() : detail::key_bytes(key);
}

std::string_view text_of(const Node* node) {
  if (node == nullptr || detail::kind(node) != NodeKind::text) return {};
  // A text node is given its text as soon as it is made; until then, none.
  return node->text == nullptr ? std::string_view()
                               : detail::key_bytes(node->text);
}

// Nothing is converted between number kinds: an unsigned_integer node gives 0 here, even if its
// value would fit.
std::int64_t integer_of(const Node* node) {
  if (node == nullptr || detail::kind(node) != NodeKind::integer) return 0;
  return node->integer;
}

std::uint64_t unsigned_of(const Node* node) {
  if (node == nullptr || detail::kind(node) != NodeKind::unsigned_integer) {
    return 0;
  }
  return node->unsigned_integer;
}

double real_of(const Node* node) {
  if (node == nullptr || detail::kind(node) != NodeKind::real) return 0;
  return node->real;
}

bool is_list(const Node* node) {
  if (node == nullptr) return false;
  NodeKind kind = detail::kind(node);
  return kind == NodeKind::alist || kind == NodeKind::list;
}

// Only a null pointer and false count as not there; a JSON null, a 0 or an empty list does.
bool is_there(const Node* node) {
  return node != nullptr && detail::kind(node) != NodeKind::false_value;
}

// Compares the entries in order, so the first of duplicate keys wins. The result is the entry
// itself, or null, which text_of and the number readers accept, so lookups can be passed straight
// to them.
const Node* alist_ref(std::string_view key, const Node* node) {
  if (node == nullptr || detail::kind(node) != NodeKind::alist) return nullptr;
  for (const Node* entry = detail::first_child(node); entry != nullptr;
       entry = detail::next_child(entry)) {
    const detail::StoredKey* stored = detail::key(entry);
    if (stored != nullptr && detail::same_key(stored, key)) return entry;
  }
  return nullptr;
}

}  // namespace tagspan
