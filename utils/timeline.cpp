#include "timeline.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

namespace tagspan {

namespace json = boost::json;

std::string_view key_of(const Node* node) {
  if (node == nullptr || node->key == nullptr) return {};
  std::uint32_t size;
  std::memcpy(&size, node->key, sizeof size);
  return {node->key + sizeof size, size};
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

namespace {

// Whether the length-prefixed `stored` key is `key`; most keys differ in
// length or first byte, which is checked before the bytes are compared.
bool same_key(const char* stored, std::string_view key) {
  std::uint32_t size;
  std::memcpy(&size, stored, sizeof size);
  if (size != key.size()) return false;
  if (size == 0) return true;
  const char* bytes = stored + sizeof size;
  return bytes[0] == key[0] && std::memcmp(bytes, key.data(), size) == 0;
}

}  // namespace

const Node* alist_ref(std::string_view key, const Node* node) {
  if (node == nullptr || node->kind != NodeKind::alist) return nullptr;
  for (const Node* entry = node->first; entry; entry = entry->next) {
    if (entry->key != nullptr && same_key(entry->key, key)) return entry;
  }
  return nullptr;
}

namespace {

void append_quoted(std::string& out, std::string_view text, std::size_t limit) {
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

void append_number(std::string& out, const Node* node) {
  char digits[64];
  std::to_chars_result r{};
  switch (node->kind) {
    case NodeKind::integer:
      r = std::to_chars(digits, digits + sizeof digits, node->integer);
      break;
    case NodeKind::unsigned_integer:
      r = std::to_chars(digits, digits + sizeof digits, node->unsigned_integer);
      break;
    default:
      r = std::to_chars(digits, digits + sizeof digits, node->real);
      break;
  }
  out.append(digits, r.ptr);
}

}  // namespace

namespace {

// Writes one node: its key, then a scalar or the opening of a list, whose
// children the caller's loop writes.
struct Level {
  const Node* next;
  char close;
  bool first;
};

void append_node(std::string& out, const Node* node, bool with_key,
                 std::vector<Level>& levels) {
  if (with_key && node->key != nullptr) {
    append_quoted(out, key_of(node), 40);
    out += ": ";
  }
  switch (node->kind) {
    case NodeKind::alist:
    case NodeKind::list: {
      char close = node->kind == NodeKind::alist ? '}' : ']';
      out += node->kind == NodeKind::alist ? '{' : '[';
      if (node->first != nullptr) {
        levels.push_back({node->first, close, true});
      } else {
        out += close;
      }
      break;
    }
    case NodeKind::text:
      append_quoted(out, text_of(node), 60);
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
    level.next = child->next;
    append_node(out, child, true, levels);
  }
  return out;
}

// Memory for the tree, in large blocks straight from the kernel, backed by
// huge pages where it allows: a big timeline would otherwise cost a page
// fault for every 4 KiB it fills.
class Blocks {
 public:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  Blocks() = default;
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks() {
    for (const Block& block : blocks_) munmap(block.base, block.size);
  }

  // At least `size` bytes, aligned for any node; throws std::bad_alloc.
  char* get(std::size_t size) {
    std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (rounded < size) throw std::bad_alloc();
    blocks_.reserve(blocks_.size() + 1);
    // Over-allocate by one huge page to trim to a huge-page boundary.
    std::size_t span = rounded + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    char* base = static_cast<char*>(raw) + (aligned - start);
    if (aligned != start) munmap(raw, aligned - start);
    std::size_t tail = span - (aligned - start) - rounded;
    if (tail != 0) munmap(base + rounded, tail);
    (void)madvise(base, rounded, MADV_HUGEPAGE);
    blocks_.push_back({base, rounded});
    return base;
  }

  // Gives back the block that starts at `base`, if there is one.
  void release(const char* base) {
    for (std::size_t i = blocks_.size(); i-- > 0;) {
      if (blocks_[i].base == base) {
        munmap(blocks_[i].base, blocks_[i].size);
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

 private:
  struct Block {
    char* base;
    std::size_t size;
  };
  std::vector<Block> blocks_;
};

// Texts are packed end to end; a text that outgrows its block moves once to
// a block of its own, so each byte is copied about once.
class TextArena {
 public:
  TextArena(Blocks& blocks, std::size_t max_text)
      : blocks_(blocks), max_text_(max_text) {}

  void open() { open_ = cur_; }

  void append(const char* data, std::size_t n) {
    // size() never exceeds max_text_, so the subtraction cannot wrap.
    if (n > max_text_ - size()) {
      throw std::length_error("text of more than " + std::to_string(max_text_) +
                              " bytes");
    }
    if (n > static_cast<std::size_t>(end_ - cur_)) grow(n);
    if (n != 0) std::memcpy(cur_, data, n);
    cur_ += n;
  }

  // Stores a whole text if it fits the current block and the limit.
  bool try_store(const char* data, std::size_t n, const char** stored) {
    if (n > max_text_ || n > static_cast<std::size_t>(end_ - cur_)) {
      return false;
    }
    if (n != 0) std::memcpy(cur_, data, n);
    *stored = cur_;
    cur_ += n;
    return true;
  }

  std::size_t size() const { return static_cast<std::size_t>(cur_ - open_); }
  const char* data() const { return open_; }
  char* mutable_data() { return open_; }
  void discard() { cur_ = open_; }

 private:
  void grow(std::size_t n) {
    std::size_t have = size();
    std::size_t want = std::max(Blocks::kHugePage, 2 * (have + n));
    char* block = blocks_.get(want);
    if (have != 0) std::memcpy(block, open_, have);
    // A block that held only this text is of no further use.
    if (open_ != nullptr && open_ == block_) blocks_.release(open_);
    block_ = open_ = block;
    cur_ = open_ + have;
    end_ = block + (want + Blocks::kHugePage - 1) / Blocks::kHugePage *
                       Blocks::kHugePage;
  }

  Blocks& blocks_;
  char* block_ = nullptr;
  char* open_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t max_text_;
};

class NodePool {
 public:
  explicit NodePool(Blocks& blocks) : blocks_(blocks) {}

  Node* make(NodeKind kind) {
    if (cur_ == end_) {
      constexpr std::size_t kCount = Blocks::kHugePage / sizeof(Node);
      cur_ = reinterpret_cast<Node*>(blocks_.get(kCount * sizeof(Node)));
      end_ = cur_ + kCount;
    }
    Node* node = cur_++;
    node->next = nullptr;
    node->key = nullptr;
    node->first = nullptr;
    node->size = 0;
    node->kind = kind;
    return node;
  }

 private:
  Blocks& blocks_;
  Node* cur_ = nullptr;
  Node* end_ = nullptr;
};

struct Storage {
  explicit Storage(std::size_t max_text)
      : texts(blocks, std::min<std::size_t>(max_text, UINT32_MAX)),
        nodes(blocks) {}
  Blocks blocks;
  TextArena texts;
  NodePool nodes;
};

Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

namespace {

constexpr std::size_t kMaxInternedKey = 32;
constexpr std::size_t kRecentKeys = 251;
constexpr std::size_t kPreview = 60;

// The basic_parser handler that builds the tree event by event. The stack of
// open containers is explicit, so no nesting depth reaches the call stack.
class Builder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  explicit Builder(ConvertOptions options) {
    doc_.storage = std::make_unique<Storage>(options.max_text);
  }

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
    if (!in_text_ && s.size() <= kMaxInternedKey) {
      const char* seen = recent_keys_[key_slot(s)];
      if (seen != nullptr && same_key(seen, {s.data(), s.size()})) {
        pending_key_ = seen;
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
    if (!skip_scalar()) add(NodeKind::integer)->integer = i;
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    if (!skip_scalar()) add(NodeKind::unsigned_integer)->unsigned_integer = u;
    return true;
  }
  bool on_double(double d, json::string_view, json::error_code&) {
    if (!skip_scalar()) add(NodeKind::real)->real = d;
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    if (!skip_scalar()) add(b ? NodeKind::true_value : NodeKind::false_value);
    return true;
  }
  bool on_null(json::error_code&) {
    if (!skip_scalar()) add(NodeKind::null);
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  struct Frame {
    Node* container;
    Node* tail;
    std::size_t count;
  };

  Storage& storage() { return *doc_.storage; }

  Node* add(NodeKind kind) {
    Node* node = storage().nodes.make(kind);
    if (stack_.empty()) {
      doc_.root = node;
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
    stack_.push_back({add(kind), nullptr, 0});
  }

  void close_container() {
    if (skip_depth_ != 0) {
      --skip_depth_;
      return;
    }
    Node* container = stack_.back().container;
    stack_.pop_back();
    // An empty object and an empty array are the same empty list.
    if (container->first == nullptr) container->kind = NodeKind::list;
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
        std::uint32_t zero = 0;
        guarded_append(reinterpret_cast<const char*>(&zero), sizeof zero, 0);
      }
    }
    text_bytes_ += s.size();
    if (failure_.empty()) {
      guarded_append(s.data(), s.size(), is_key ? sizeof(std::uint32_t) : 0);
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
    } catch (const std::exception& e) {
      failure_ = e.what();
      std::size_t have = texts.size();
      preview_.assign(texts.data() + std::min(prefix, have),
                      std::min(have - std::min(prefix, have), kPreview + 1));
      preview_.append(data, std::min(size, kPreview + 1));
      texts.discard();
    }
  }

  void end_text() {
    in_text_ = false;
    if (!failure_.empty()) {
      caught("the text", add(NodeKind::empty));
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
      caught("the key of a member", add(NodeKind::empty));
      skip_value_ = true;
      return;
    }
    TextArena& texts = storage().texts;
    std::size_t size = texts.size() - sizeof(std::uint32_t);
    auto length = static_cast<std::uint32_t>(size);
    std::memcpy(texts.mutable_data(), &length, sizeof length);
    std::string_view key(texts.data() + sizeof length, size);
    // Keys repeat in every check-in: keep one copy of each recent one.
    if (size <= kMaxInternedKey) {
      const char*& slot = recent_keys_[key_slot(key)];
      if (slot != nullptr && key_of_prefixed(slot) == key) {
        texts.discard();
        pending_key_ = slot;
        return;
      }
      slot = texts.data();
    }
    pending_key_ = texts.data();
  }

  static std::size_t key_slot(json::string_view key) {
    std::size_t h = key.size();
    if (!key.empty()) {
      h = h * 131 + static_cast<unsigned char>(key.front());
      h = h * 131 + static_cast<unsigned char>(key.back());
      h = h * 131 + static_cast<unsigned char>(key[key.size() / 2]);
    }
    return h % kRecentKeys;
  }

  static std::string_view key_of_prefixed(const char* stored) {
    std::uint32_t size;
    std::memcpy(&size, stored, sizeof size);
    return {stored + sizeof size, size};
  }

  // Records a value the guard replaced: the calls that led to it, then the
  // value itself as far as it is known.
  void caught(const char* what, const Node* node) {
    ++doc_.failures;
    std::string& out = doc_.diagnostics;
    out += "to_alist: could not convert ";
    out += what;
    out += " (";
    out += failure_;
    out += "); it is now the empty value\n  in to_alist(document)\n";
    for (std::size_t i = 1; i <= stack_.size(); ++i) {
      const Node* child = i < stack_.size() ? stack_[i].container : node;
      const Node* parent = stack_[i - 1].container;
      std::string index = std::to_string(stack_[i - 1].count - 1);
      out += "  in to_alist(";
      if (child->key != nullptr) {
        out += "member ";
        append_quoted(out, key_of(child), 40);
      } else if (parent->kind == NodeKind::alist) {
        out += "member " + index;
      } else {
        out += "element " + index;
      }
      out += ")\n";
    }
    out += "  node: ";
    append_quoted(out, preview_, kPreview);
    out += " (" + std::to_string(text_bytes_) + " bytes)\n";
  }

  Document doc_;
  std::vector<Frame> stack_;
  const char* pending_key_ = nullptr;
  bool in_text_ = false;
  std::size_t text_bytes_ = 0;
  std::string preview_;
  std::string failure_;
  std::size_t skip_depth_ = 0;
  bool skip_value_ = false;
  const char* recent_keys_[kRecentKeys] = {};
};

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define TAGSPAN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAGSPAN_ASAN 1
#endif
#endif
#ifdef TAGSPAN_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

// basic_parser recurses once per nesting level, so the parser runs on a stack
// of its own, reserved large and committed only as deep as a document goes.
// It is a second stack, not a second thread: run() returns when the call on
// it does.
class DeepStack {
 public:
  static constexpr std::size_t kLargest = std::size_t{1} << 30;
  static constexpr std::size_t kSmallest = std::size_t{16} << 20;
  // Far more than basic_parser takes per level, in any build.
  static constexpr std::size_t kBytesPerLevel = 4096;

  DeepStack() {
    // Under a limit on address space, settle for a smaller stack and a
    // lower depth limit.
    void* base = MAP_FAILED;
    for (size_ = kLargest; size_ >= kSmallest && base == MAP_FAILED;
         size_ /= 2) {
      base = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    if (base == MAP_FAILED) throw std::bad_alloc();
    size_ *= 2;  // undo the last halving
    base_ = static_cast<char*>(base);
    // A guard page, so that running off the end faults instead of writing.
    mprotect(base_, 4096, PROT_NONE);
    getcontext(&callee_);
    callee_.uc_stack.ss_sp = base_;
    callee_.uc_stack.ss_size = size_;
    callee_.uc_link = nullptr;
    auto self = reinterpret_cast<std::uintptr_t>(this);
    makecontext(&callee_, reinterpret_cast<void (*)()>(&DeepStack::entry), 2,
                static_cast<unsigned>(self >> 32),
                static_cast<unsigned>(self & 0xffffffffu));
  }
  ~DeepStack() { munmap(base_, size_); }

  // How deep a document may nest on this stack.
  std::size_t max_depth() const { return size_ / kBytesPerLevel; }
  DeepStack(const DeepStack&) = delete;
  DeepStack& operator=(const DeepStack&) = delete;

  // Calls `job` on the deep stack; its exception, if any, is rethrown here.
  template <typename Job>
  void run(Job& job) {
    job_ = [](void* j) { (*static_cast<Job*>(j))(); };
    job_arg_ = &job;
    switch_in();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  // makecontext passes only ints, so the object comes in two halves.
  static void entry(unsigned high, unsigned low) {
    auto* self =
        reinterpret_cast<DeepStack*>(  // NOLINT(performance-no-int-to-ptr)
            (static_cast<std::uintptr_t>(high) << 32) | low);
    self->arrived();
    for (;;) {
      try {
        self->job_(self->job_arg_);
      } catch (...) {
        self->error_ = std::current_exception();
      }
      self->switch_out();
    }
  }

  void switch_in() {
#ifdef TAGSPAN_ASAN
    __sanitizer_start_switch_fiber(&fake_stack_, base_, size_);
#endif
    swapcontext(&caller_, &callee_);
#ifdef TAGSPAN_ASAN
    __sanitizer_finish_switch_fiber(fake_stack_, nullptr, nullptr);
#endif
  }

  void switch_out() {
#ifdef TAGSPAN_ASAN
    __sanitizer_start_switch_fiber(&callee_fake_stack_, caller_bottom_,
                                   caller_size_);
#endif
    swapcontext(&callee_, &caller_);
    arrived();
  }

  void arrived() {
#ifdef TAGSPAN_ASAN
    __sanitizer_finish_switch_fiber(callee_fake_stack_, &caller_bottom_,
                                    &caller_size_);
#endif
  }

  char* base_ = nullptr;
  std::size_t size_ = 0;
  ucontext_t caller_{};
  ucontext_t callee_{};
  void (*job_)(void*) = nullptr;
  void* job_arg_ = nullptr;
  std::exception_ptr error_;
#ifdef TAGSPAN_ASAN
  void* fake_stack_ = nullptr;
  void* callee_fake_stack_ = nullptr;
  const void* caller_bottom_ = nullptr;
  std::size_t caller_size_ = 0;
#endif
};

json::parse_options reader_options(std::size_t max_depth) {
  json::parse_options options;
  // Old fossil comments carry raw bytes that are not UTF-8; keep them.
  options.allow_invalid_utf8 = true;
  options.max_depth = max_depth;
  return options;
}

}  // namespace

class Converter {
 public:
  explicit Converter(ConvertOptions options)
      : parser_(reader_options(stack_.max_depth()), options) {}

  std::size_t max_depth() const { return stack_.max_depth(); }

  std::size_t write(bool more, const char* data, std::size_t size,
                    json::error_code& ec) {
    std::size_t used = 0;
    auto job = [&] { used = parser_.write_some(more, data, size, ec); };
    stack_.run(job);
    return used;
  }

  // The stack comes first: the parser's depth limit is taken from it.
 private:
  DeepStack stack_;

 public:
  json::basic_parser<Builder> parser_;
};

std::string reader_error(json::error_code ec, std::size_t offset,
                         std::size_t max_depth) {
  if (ec == json::error::too_deep) {
    return "fossil's answer nests arrays or objects more than " +
           std::to_string(max_depth) + " levels deep at byte " +
           std::to_string(offset);
  }
  return "fossil's answer is not valid JSON: " + ec.message() + " at byte " +
         std::to_string(offset);
}

AlistReader::AlistReader(ConvertOptions options)
    : converter_(std::make_unique<Converter>(options)) {}

AlistReader::~AlistReader() = default;

bool AlistReader::saw_text() const {
  return saw_text_;
}

void AlistReader::feed(std::string_view chunk) {
  if (!saw_text_) {
    saw_text_ = chunk.find_first_not_of(" \t\r\n") != std::string_view::npos;
  }
  json::error_code ec;
  std::size_t used = converter_->write(true, chunk.data(), chunk.size(), ec);
  if (ec)
    throw Failure(reader_error(ec, offset_ + used, converter_->max_depth()));
  offset_ += used;
  if (used < chunk.size()) {
    throw Failure(
        "fossil's answer holds more than one JSON document: more text "
        "follows the first at byte " +
        std::to_string(offset_));
  }
}

Document AlistReader::finish() {
  if (!saw_text_) throw Failure("fossil printed no JSON");
  json::error_code ec;
  converter_->write(false, nullptr, 0, ec);
  if (ec == json::error::incomplete) {
    throw Failure(
        "fossil's answer is cut short: the JSON document ends "
        "unfinished after " +
        std::to_string(offset_) + " bytes");
  }
  if (ec) throw Failure(reader_error(ec, offset_, converter_->max_depth()));
  return converter_->parser_.handler().take();
}

Document to_alist(std::string_view json, ConvertOptions options) {
  AlistReader reader(options);
  reader.feed(json);
  return reader.finish();
}

namespace {

std::string describe_status(int status) {
  if (status == -1) return "its exit status is unknown";
  if (WIFEXITED(status)) {
    return "it exited with status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "it was killed by signal " + std::to_string(WTERMSIG(status));
  }
  return "its exit status is unknown";
}

}  // namespace

const Node* timeline_of(const Document& doc, int fossil_status) {
  const Node* payload = alist_ref("payload", doc.root);
  const Node* timeline = alist_ref("timeline", payload);
  // A non-empty object is no list of check-ins; an empty one is the empty
  // list after normalisation.
  if (timeline != nullptr && timeline->kind == NodeKind::list) return timeline;
  const Node* code = alist_ref("resultCode", doc.root);
  const Node* text = alist_ref("resultText", doc.root);
  if (code != nullptr || text != nullptr) {
    std::string message = "fossil answered with an error: ";
    message += code != nullptr && code->kind == NodeKind::text
                   ? std::string(text_of(code))
                   : printed_form(code);
    message += ": ";
    message += text != nullptr && text->kind == NodeKind::text
                   ? std::string(text_of(text))
                   : printed_form(text);
    message += " (" + describe_status(fossil_status) +
               "); run tagspan inside a Fossil checkout where "
               "\"fossil json timeline checkin\" works";
    throw Failure(message);
  }
  if (!is_there(payload)) {
    throw Failure(
        "fossil's answer has no \"payload\"; check that the fossil on PATH "
        "is the Fossil version-control client, built with JSON support");
  }
  if (!is_there(timeline)) {
    throw Failure(
        "fossil's answer has no \"timeline\" in its \"payload\"; check that "
        "the fossil on PATH is the Fossil version-control client");
  }
  throw Failure("the \"timeline\" in fossil's answer is not a list but " +
                printed_form(timeline));
}

namespace {

// The pipe from the shell running fossil; closed on every way out.
class FossilPipe {
 public:
  FossilPipe() {
    (void)std::fflush(nullptr);
    pipe_ = popen("fossil json timeline checkin -n 0", "r");
    if (pipe_ == nullptr) {
      throw Failure(std::string("cannot start the shell to run fossil: ") +
                    std::strerror(errno));
    }
  }
  ~FossilPipe() {
    if (pipe_ != nullptr) pclose(pipe_);
  }
  FossilPipe(const FossilPipe&) = delete;
  FossilPipe& operator=(const FossilPipe&) = delete;

  int fd() const { return fileno(pipe_); }

  // A larger pipe lets fossil write on while the tree is being built; the
  // default of 64 KiB makes both sides wait on each other a thousand times
  // for a large timeline. Where the system refuses, the default serves.
  void widen() const { (void)fcntl(fd(), F_SETPIPE_SZ, 1 << 20); }

  // Waits for fossil to end and returns its wait status.
  int close() {
    int status = pclose(pipe_);
    pipe_ = nullptr;
    return status;
  }

 private:
  FILE* pipe_;
};

}  // namespace

Timeline fetch_timeline() {
  FossilPipe pipe;
  pipe.widen();
  AlistReader reader;
  std::string error;
  {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
    try {
      for (;;) {
        ssize_t n = read(pipe.fd(), buffer.get(), kChunk);
        if (n > 0) {
          reader.feed({buffer.get(), static_cast<std::size_t>(n)});
        } else if (n == 0) {
          break;
        } else if (errno != EINTR) {
          throw Failure(std::string("cannot read fossil's answer: ") +
                        std::strerror(errno));
        }
      }
    } catch (const Failure& failure) {
      error = failure.what();
    }
  }
  int status = pipe.close();
  if (!reader.saw_text()) {
    std::string message =
        "fossil printed no JSON (" + describe_status(status) + "); ";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      message +=
          "the shell could not run fossil: install it (apt-get install "
          "fossil) or add it to PATH";
    } else {
      message +=
          "check that fossil is installed and on PATH and that this "
          "directory is inside a Fossil checkout";
    }
    throw Failure(message);
  }
  if (!error.empty()) throw Failure(error);
  Timeline result;
  result.document = reader.finish();
  result.checkins = timeline_of(result.document, status);
  return result;
}

}  // namespace tagspan
