// The handler that builds a document's tree as basic_parser reports what it
// reads. Inline, and in a header of its own: it is the hot path; what the
// guard writes is in builder.cpp.
#ifndef TAGSPAN_TIMELINE_BUILDER_HPP_
#define TAGSPAN_TIMELINE_BUILDER_HPP_

#include <algorithm>
#include <boost/json/error.hpp>
#include <boost/json/string_view.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "timeline.hpp"
#include "timeline/arena.hpp"
#include "timeline/stored_key.hpp"

namespace tagspan::detail {

namespace json = boost::json;

inline constexpr std::size_t kMaxInternedKey = 32;
inline constexpr std::size_t kRecentKeys = 251;
inline constexpr std::size_t kPreview = 60;

// The basic_parser handler that builds the tree event by event. The stack of
// open containers is explicit, so no nesting depth reaches the call stack.
// Fed the same text in any chunks, it builds the same tree. A member of a
// check-in that is not asked for is passed over: its texts and keys go
// through the same checks, and its failures are counted and described the
// same, but nothing of it is stored.
class Builder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  explicit Builder(ConvertOptions options)
      : checkin_members_(options.checkin_members) {
    doc_.storage_ = std::make_unique<Storage>(options.max_text);
  }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // The document built; the builder is spent after.
  Document take() { return std::move(doc_); }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_object_begin(json::error_code&) {
    open_container(NodeKind::alist);
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    close_container();
    return true;
  }
  bool on_array_begin(json::error_code&) {
    open_container(NodeKind::list);
    return true;
  }
  bool on_array_end(std::size_t, json::error_code&) {
    close_container();
    return true;
  }

  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (skip_depth_ == 0) add_part(s, true);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    if (skip_depth_ != 0) return true;
    // Most keys arrive whole and were seen in the check-in before.
    if (!in_text_) {
      if (const RecentKey* seen = recent_key({s.data(), s.size()})) {
        set_key(seen->key, seen->asked);
        return true;
      }
    }
    add_part(s, true);
    end_key();
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (!skipping()) add_part(s, false);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    if (skip_scalar()) return true;
    if (passing()) {
      // Only a text that may be too long needs its bytes.
      if (!in_text_ && s.size() <= storage().texts.max_text()) {
        pass();
        return true;
      }
      add_part(s, false);
      end_text();
      return true;
    }
    const char* stored = nullptr;
    if (!in_text_ && storage().texts.try_store(s.data(), s.size(), &stored)) {
      Node* node = add(NodeKind::text);
      node->text = stored;
      node->size = static_cast<std::uint32_t>(s.size());
      return true;
    }
    add_part(s, false);
    end_text();
    return true;
  }

  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    if (!quiet_scalar()) add(NodeKind::integer)->integer = i;
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    if (!quiet_scalar()) add(NodeKind::unsigned_integer)->unsigned_integer = u;
    return true;
  }
  bool on_double(double d, json::string_view, json::error_code&) {
    if (!quiet_scalar()) add(NodeKind::real)->real = d;
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    if (!quiet_scalar()) add(b ? NodeKind::true_value : NodeKind::false_value);
    return true;
  }
  bool on_null(json::error_code&) {
    if (!quiet_scalar()) add(NodeKind::null);
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  // Where a container stands, as far as the check-ins are concerned.
  enum class Place : std::uint8_t { other, root, payload, timeline, checkin };

  struct Frame {
    Node* container;  // null for a container that is passed over
    Node* tail;
    const StoredKey* key;  // its key in its parent, or null
    std::size_t count;     // its children so far, passed-over ones included
    NodeKind kind;
    Place place;
  };

  struct RecentKey {
    const StoredKey* key;
    bool asked;  // a check-in keeps a member with this key
  };

  Storage& storage() { return *doc_.storage_; }

  Node* add(NodeKind kind) {
    Node* node = storage().nodes.make(kind);
    if (stack_.empty()) {
      doc_.root_ = node;
      return node;
    }
    Frame& frame = stack_.back();
    node->key = pending_key_;
    pending_key_ = nullptr;
    if (frame.tail != nullptr) {
      frame.tail->next = node;
    } else {
      frame.container->first = node;
    }
    frame.tail = node;
    ++frame.count;
    return node;
  }

  void open_container(NodeKind kind) {
    if (skip_depth_ != 0 || skip_value_) {
      ++skip_depth_;
      skip_value_ = false;
      return;
    }
    const StoredKey* key = pending_key_;
    if (passing()) {
      pass();
      ++pass_depth_;
      stack_.push_back({nullptr, nullptr, key, 0, kind, Place::other});
      return;
    }
    Place place = place_of(kind, key);
    stack_.push_back({add(kind), nullptr, key, 0, kind, place});
  }

  void close_container() {
    if (skip_depth_ != 0) {
      --skip_depth_;
      return;
    }
    Frame frame = stack_.back();
    stack_.pop_back();
    if (frame.container == nullptr) {
      --pass_depth_;
      return;
    }
    // An empty object and an empty array are the same empty list.
    if (frame.count == 0) frame.container->kind = NodeKind::list;
  }

  // The place of a container about to open, from its parent's; compares
  // keys only for the few containers around the check-ins.
  Place place_of(NodeKind kind, const StoredKey* key) const {
    if (stack_.empty()) {
      return kind == NodeKind::alist ? Place::root : Place::other;
    }
    switch (stack_.back().place) {
      case Place::root:
        return kind == NodeKind::alist && key != nullptr &&
                       same_key(key, "payload")
                   ? Place::payload
                   : Place::other;
      case Place::payload:
        return kind == NodeKind::list && key != nullptr &&
                       same_key(key, "timeline")
                   ? Place::timeline
                   : Place::other;
      case Place::timeline:
        return kind == NodeKind::alist && !checkin_members_.empty()
                   ? Place::checkin
                   : Place::other;
      default:
        return Place::other;
    }
  }

  // Whether a check-in keeps the member with `key`.
  bool asked(std::string_view key) const {
    if (checkin_members_.empty()) return true;
    for (std::string_view member : checkin_members_) {
      if (member == key) return true;
    }
    return false;
  }

  // The next value has `key`; in a check-in that does not keep it, the
  // value is passed over.
  void set_key(const StoredKey* key, bool kept) {
    pending_key_ = key;
    if (!kept && stack_.back().place == Place::checkin) pass_value_ = true;
  }

  // Inside a member that is passed over: nothing is built, but its values
  // are counted and checked.
  bool passing() const { return pass_depth_ != 0 || pass_value_; }

  // Counts a value that is passed over in its parent.
  void pass() {
    ++stack_.back().count;
    pending_key_ = nullptr;
    pass_value_ = false;
  }

  // Inside a value that is being skipped, nothing is built.
  bool skipping() const { return skip_depth_ != 0 || skip_value_; }

  bool skip_scalar() {
    if (skip_depth_ != 0) return true;
    if (skip_value_) {
      skip_value_ = false;
      return true;
    }
    return false;
  }

  // A number, boolean or null that is not to be built: skipped or passed.
  bool quiet_scalar() {
    if (skip_scalar()) return true;
    if (passing()) {
      pass();
      return true;
    }
    return false;
  }

  // The guarded part of building a text or key: a failure is kept until the
  // text ends, then the node becomes the empty value.
  void add_part(json::string_view s, bool is_key) {
    TextArena& texts = storage().texts;
    if (!in_text_) {
      in_text_ = true;
      text_bytes_ = 0;
      failure_.clear();
      texts.open();
      if (is_key) {
        // Room for the length, filled in when the key ends.
        constexpr char kRoom[kKeyPrefix] = {};
        guarded_append(kRoom, kKeyPrefix, 0);
      }
    }
    text_bytes_ += s.size();
    if (failure_.empty()) {
      guarded_append(s.data(), s.size(), is_key ? kKeyPrefix : 0);
    } else if (preview_.size() <= kPreview) {
      preview_.append(s.data(), std::min(s.size(), kPreview + 1));
    }
  }

  // On failure keeps the start of the text for the diagnostic and drops the
  // rest; `prefix` bytes of the stored text are not part of it.
  void guarded_append(const char* data, std::size_t size, std::size_t prefix) {
    TextArena& texts = storage().texts;
    try {
      texts.append(data, size);
    } catch (const std::length_error& e) {
      // Only the limit on one text is caught; running out of memory ends
      // the run.
      failed_append(e, data, size, prefix);
    }
  }

  // Keeps the failure and the start of the text, and drops the text.
  void failed_append(const std::length_error& e, const char* data,
                     std::size_t size, std::size_t prefix);

  void end_text() {
    in_text_ = false;
    const StoredKey* key = pending_key_;
    if (passing()) {
      storage().texts.discard();
      pass();
      if (!failure_.empty()) caught("the text", key);
      return;
    }
    if (!failure_.empty()) {
      add(NodeKind::empty);
      caught("the text", key);
      return;
    }
    TextArena& texts = storage().texts;
    Node* node = add(NodeKind::text);
    node->text = texts.data();
    node->size = static_cast<std::uint32_t>(texts.size());
  }

  void end_key() {
    in_text_ = false;
    if (!failure_.empty()) {
      // The whole member becomes the empty value; its value is skipped.
      if (passing()) {
        pass();
      } else {
        add(NodeKind::empty);
      }
      caught("the key of a member", nullptr);
      skip_value_ = true;
      return;
    }
    TextArena& texts = storage().texts;
    std::size_t size = texts.size() - kKeyPrefix;
    const StoredKey* stored =
        seal_key(texts.mutable_data(), static_cast<std::uint32_t>(size));
    std::string_view key(texts.data() + kKeyPrefix, size);
    if (const RecentKey* seen = recent_key(key)) {
      texts.discard();
      set_key(seen->key, seen->asked);
      return;
    }
    // Whether a member is kept is decided here, once for each key stored.
    bool kept = asked(key);
    if (size <= kMaxInternedKey) recent_keys_[key_slot(key)] = {stored, kept};
    set_key(stored, kept);
  }

  // Keys repeat in every check-in, so one copy of each recent one is kept:
  // the copy of `key`, if it is one of them, else null.
  const RecentKey* recent_key(std::string_view key) const {
    if (key.size() > kMaxInternedKey) return nullptr;
    const RecentKey& seen = recent_keys_[key_slot(key)];
    return seen.key != nullptr && same_key(seen.key, key) ? &seen : nullptr;
  }

  static std::size_t key_slot(std::string_view key) {
    std::size_t h = key.size();
    if (!key.empty()) {
      h = h * 131 + static_cast<unsigned char>(key.front());
      h = h * 131 + static_cast<unsigned char>(key.back());
      h = h * 131 + static_cast<unsigned char>(key[key.size() / 2]);
    }
    return h % kRecentKeys;
  }

  // Records a value the guard replaced, whose key is `key`: the calls that
  // led to it, then the value itself as far as it is known.
  void caught(const char* what, const StoredKey* key);

  Document doc_;
  std::vector<Frame> stack_;
  const StoredKey* pending_key_ = nullptr;
  bool in_text_ = false;
  std::size_t text_bytes_ = 0;
  std::string preview_;
  std::string failure_;
  std::size_t skip_depth_ = 0;
  bool skip_value_ = false;
  std::size_t pass_depth_ = 0;
  bool pass_value_ = false;
  std::span<const std::string_view> checkin_members_;
  RecentKey recent_keys_[kRecentKeys] = {};
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_BUILDER_HPP_
