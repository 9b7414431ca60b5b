// Reading a built tree: the kinds, links, texts, keys and lookups of its
// nodes, decoded here and nowhere else.
#include "timeline/node.hpp"
#include "timeline.hpp"
#include "timeline/stored_key.hpp"

namespace tagspan {

const Node* detail::next_child(const Node* node) {
  return node->next;
}

const Node* detail::first_child(const Node* node) {
  return is_list(node) ? node->first : nullptr;
}

NodeKind kind_of(const Node* node) {
  return node->kind;
}

std::string_view key_of(const Node* node) {
  if (node == nullptr || node->key == nullptr) return {};
  return detail::key_bytes(node->key);
}

std::string_view text_of(const Node* node) {
  if (node == nullptr || node->kind != NodeKind::text) return {};
  return {node->text, node->size};
}

std::int64_t integer_of(const Node* node) {
  if (node == nullptr || node->kind != NodeKind::integer) return 0;
  return node->integer;
}

std::uint64_t unsigned_of(const Node* node) {
  if (node == nullptr || node->kind != NodeKind::unsigned_integer) return 0;
  return node->unsigned_integer;
}

double real_of(const Node* node) {
  if (node == nullptr || node->kind != NodeKind::real) return 0;
  return node->real;
}

bool is_list(const Node* node) {
  return node != nullptr &&
         (node->kind == NodeKind::alist || node->kind == NodeKind::list);
}

bool is_there(const Node* node) {
  return node != nullptr && node->kind != NodeKind::false_value;
}

const Node* alist_ref(std::string_view key, const Node* node) {
  if (node == nullptr || node->kind != NodeKind::alist) return nullptr;
  for (const Node* entry = node->first; entry; entry = entry->next) {
    if (entry->key != nullptr && detail::same_key(entry->key, key)) {
      return entry;
    }
  }
  return nullptr;
}

}  // namespace tagspan
