// Reading a built tree: the texts, keys and lookups of its nodes.
#include "timeline.hpp"
#include "timeline/stored_key.hpp"

namespace tagspan {

std::string_view key_of(const Node* node) {
  if (node == nullptr || node->key == nullptr) return {};
  return detail::key_bytes(node->key);
}

std::string_view text_of(const Node* node) {
  if (node == nullptr || node->kind != NodeKind::text) return {};
  return {node->text, node->size};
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
