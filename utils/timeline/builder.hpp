// The handler that builds a document's tree as basic_parser reports what it
// reads: inline, as the hot path; the guard's cold side is in builder.cpp.
#ifndef TAGSPAN_TIMELINE_BUILDER_HPP_
#define TAGSPAN_TIMELINE_BUILDER_HPP_

#include <algorithm>
#include <boost/json/error.hpp>
#include <boost/json/string_view.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "timeline.hpp"
#include "timeline/arena.hpp"
#include "timeline/node.hpp"
#include "timeline/reader.hpp"

namespace tagspan::detail {

namespace json = boost::json;

inline constexpr std::size_t kMaxInternedKey = 32;
inline constexpr std::size_t kRecentKeys = 251;
inline constexpr std::size_t kPreview = 60;

// What became of a real's text.
enum class RealRead {
  exact,         // *value is the double nearest the text
  out_of_range,  // its magnitude rounds to infinity or zero
  invalid,       // not a number's text
};

// Reads `text`, a JSON number, as std::from_chars does in the C locale,
// subnormals kept; *value untouched unless exact. read_real_by_strtod does
// the same by strtod, for libraries whose from_chars reads no double
// (libc++ up to 19, Apple's).
RealRead read_real(std::string_view text, double* value);
RealRead read_real_by_strtod(std::string_view text, double* value);

// The basic_parser handler; its stack of open containers is its own, so no
// nesting reaches the call stack. The same text in any chunks builds the
// same tree.
class Builder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  explicit Builder(ConvertOptions options)
      : checkin_members_(options.checkin_members) {
    doc_.storage_ =
        std::make_unique<Storage>(options.max_text, options.max_nodes);
  }

  // The document; the builder is spent after.
  Document take() {
    if (root_ != kNone) doc_.root_ = storage().nodes.at(root_);
    return std::move(doc_);
  }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }

  bool on_object_begin(boost::system::error_code&) {
    open_container(NodeKind::alist);
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    close_container();
    return true;
  }
  bool on_array_begin(boost::system::error_code&) {
    open_container(NodeKind::list);
    return true;
  }
  bool on_array_end(std::size_t, boost::system::error_code&) {
    close_container();
    return true;
  }

  bool on_key_part(json::string_view s, std::size_t,
                   boost::system::error_code&) {
    if (keep_ != Keep::none) add_part(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, boost::system::error_code&) {
    if (keep_ == Keep::none) return true;
    if (!in_text_) {
      if (const RecentKey* seen = recent_key({s.data(), s.size()})) {
        set_key(seen->index, seen->asked);
        return true;
      }
    }
    add_part(s);
    end_key();
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t,
                      boost::system::error_code&) {
    if (keep_ != Keep::none) add_part(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, boost::system::error_code&) {
    if (pass_over(!in_text_ && s.size() <= storage().texts.max_text())) {
      return true;
    }
    add_part(s);
    end_text();
    return true;
  }

  // Only a real needs the parts of a number split between chunks.
  bool on_number_part(json::string_view s, boost::system::error_code&) {
    number_text_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, boost::system::error_code&) {
    number_text_.clear();
    if (!pass_over()) add(NodeKind::integer)->integer = i;
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view,
                 boost::system::error_code&) {
    number_text_.clear();
    if (!pass_over()) add(NodeKind::unsigned_integer)->unsigned_integer = u;
    return true;
  }
  bool on_double(double d, json::string_view s, boost::system::error_code&) {
    if (!pass_over()) add(NodeKind::real)->real = real_value(d, s);
    number_text_.clear();
    return true;
  }
  bool on_bool(bool b, boost::system::error_code&) {
    if (!pass_over()) add(b ? NodeKind::true_value : NodeKind::false_value);
    return true;
  }
  bool on_null(boost::system::error_code&) {
    if (!pass_over()) add(NodeKind::null);
    return true;
  }
  bool on_comment_part(json::string_view, boost::system::error_code&) {
    return true;
  }
  bool on_comment(json::string_view, boost::system::error_code&) {
    return true;
  }

 private:
  static constexpr NodeIndex kNone = UINT32_MAX;  // no node

  // What is kept of a value: everything; for a member of a check-in not
  // asked for, the keys only (its texts checked, its failures counted and
  // described, itself counted among its parent's children); or nothing, for
  // the value of a member whose key could not be stored.
  enum class Keep : std::uint8_t { all, keys, none };

  struct Frame {
    NodeIndex container;  // kNone unless all is kept
    NodeIndex tail;       // its last child built, or kNone
    NodeIndex key;        // the record of its key in its parent, or 0
    std::size_t count;    // its children so far, the unbuilt ones included
    NodeKind kind;
    bool checkin;  // one of which only the members asked for are kept
    Keep keep;     // of it, and so of its children
  };

  struct RecentKey {
    NodeIndex index;  // its record; 0 for none
    bool asked;       // a check-in keeps a member with this key
  };

  Storage& storage() { return *doc_.storage_; }

  // A new node in the open container; valid until the next is made.
  Node* add(NodeKind kind) { return storage().nodes.at(add_index(kind)); }

  // Links are counts of nodes forward from the node that holds them (back,
  // for a key's record, which is always made before the nodes that have it).
  NodeIndex add_index(NodeKind kind) {
    NodePool& nodes = storage().nodes;
    NodeIndex index = nodes.make(kind);
    Node* node = nodes.at(index);
    if (stack_.empty()) {
      root_ = index;
      return index;
    }
    Frame& frame = stack_.back();
    if (pending_key_ != 0)
      node->key_kind |= (index - pending_key_) << kKindBits;
    pending_key_ = 0;
    if (frame.tail != kNone) {
      nodes.at(frame.tail)->next = index - frame.tail;
    } else {
      nodes.at(frame.container)->first = index - frame.container;
    }
    frame.tail = index;
    ++frame.count;
    return index;
  }

  void open_container(NodeKind kind) {
    NodeIndex key = pending_key_;
    if (Keep keep = keep_; keep != Keep::all) {
      (void)pass_over();
      stack_.push_back({kNone, kNone, key, 0, kind, false, keep});
      keep_ = keep;
      return;
    }
    bool checkin = opens_checkin(kind);
    NodeIndex index = add_index(kind);
    stack_.push_back({index, kNone, key, 0, kind, checkin, Keep::all});
  }

  void close_container() {
    Frame frame = stack_.back();
    stack_.pop_back();
    keep_ = stack_.empty() ? Keep::all : stack_.back().keep;
    if (frame.keep != Keep::all) return;
    // An empty object and an empty array are the same empty list.
    if (frame.count == 0) {
      Node* node = storage().nodes.at(frame.container);
      if (frame.kind == NodeKind::alist) node->first = kEmptyObject;
      set_kind(node, NodeKind::list);
    }
  }

  // Whether a container about to open is a check-in, an object in
  // {"payload":{"timeline":[...]}}, of which some members are left out.
  bool opens_checkin(NodeKind kind) const {
    auto keyed = [&](const Frame& frame, std::string_view key) {
      return frame.key != 0 &&
             key_bytes(doc_.storage_->nodes.key_at(frame.key)) == key;
    };
    return kind == NodeKind::alist && !checkin_members_.empty() &&
           stack_.size() == 3 && stack_[0].kind == NodeKind::alist &&
           stack_[1].kind == NodeKind::alist && keyed(stack_[1], kPayloadKey) &&
           stack_[2].kind == NodeKind::list && keyed(stack_[2], kTimelineKey);
  }

  // The next value has `key`; of one a check-in does not keep, keys only.
  void set_key(NodeIndex key, bool kept) {
    pending_key_ = key;
    if (!kept && stack_.back().checkin) keep_ = Keep::keys;
  }

  // Whether the value to come is not built; if so, it is passed over,
  // counted among its parent's children when its keys are kept. A text not
  // kept is still read, to be checked, unless it came `whole` and fits.
  bool pass_over(bool whole = true) {
    if (keep_ == Keep::all || (keep_ == Keep::keys && !whole)) return false;
    if (keep_ == Keep::keys) ++stack_.back().count;
    pending_key_ = 0;
    keep_ = stack_.back().keep;
    return true;
  }

  // The real whose text ends in `last`, read from its whole text:
  // basic_parser's `approximate` depends on where the pipe cut it.
  double real_value(double approximate, json::string_view last);

  // The guarded part of a text or key: a failure is kept until it ends,
  // then the node becomes the empty value.
  void add_part(json::string_view s) {
    if (!in_text_) {
      in_text_ = true;
      text_bytes_ = 0;
      failure_.clear();
      storage().texts.open();
    }
    text_bytes_ += s.size();
    if (!failure_.empty()) {
      if (preview_.size() <= kPreview) {
        preview_.append(s.data(), std::min(s.size(), kPreview + 1));
      }
    } else if (!storage().texts.append(s.data(), s.size())) {
      too_long(s);
    }
  }

  // Keeps the failure and the start of the text for the diagnostic, and
  // drops the text.
  void too_long(json::string_view s);

  void end_text() {
    in_text_ = false;
    NodeIndex key = pending_key_;
    if (keep_ == Keep::keys) {
      storage().texts.discard();
      (void)pass_over();
    } else if (failure_.empty()) {
      const StoredKey* text = storage().texts.seal();
      add(NodeKind::text)->text = text;
    } else {
      add(NodeKind::empty);
    }
    if (!failure_.empty()) caught("the text", key);
  }

  void end_key() {
    in_text_ = false;
    if (!failure_.empty()) {
      // The whole member becomes the empty value.
      if (!pass_over()) add(NodeKind::empty);
      caught("the key of a member", 0);
      keep_ = Keep::none;
      return;
    }
    TextArena& texts = storage().texts;
    std::string_view key(texts.data(), texts.size());
    if (const RecentKey* seen = recent_key(key)) {
      texts.discard();
      set_key(seen->index, seen->asked);
      return;
    }
    // Whether a check-in keeps a member is decided here, once for each key
    // stored.
    bool kept =
        checkin_members_.empty() ||
        std::ranges::find(checkin_members_, key) != checkin_members_.end();
    NodeIndex stored = storage().nodes.store_key(key);
    if (key.size() <= kMaxInternedKey)
      recent_keys_[key_slot(key)] = {stored, kept};
    texts.discard();
    set_key(stored, kept);
  }

  // Keys repeat in every check-in, so each recent one is stored once: the
  // copy of `key`, if it is one of them, else null.
  const RecentKey* recent_key(std::string_view key) {
    if (key.size() > kMaxInternedKey) return nullptr;
    const RecentKey& seen = recent_keys_[key_slot(key)];
    return seen.index != 0 &&
                   key_bytes(storage().nodes.key_at(seen.index)) == key
               ? &seen
               : nullptr;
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

  // Describes a value the guard replaced, whose key is `key`: the path to
  // it, then the value as far as it is known.
  void caught(const char* what, NodeIndex key);

  Document doc_;
  std::vector<Frame> stack_;
  NodeIndex root_ = kNone;
  NodeIndex pending_key_ = 0;
  bool in_text_ = false;
  std::size_t text_bytes_ = 0;
  std::string preview_;
  std::string failure_;
  std::string number_text_;  // the parts of a number before its last
  Keep keep_ = Keep::all;    // of the value to come
  std::span<const std::string_view> checkin_members_;
  RecentKey recent_keys_[kRecentKeys] = {};
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_BUILDER_HPP_
