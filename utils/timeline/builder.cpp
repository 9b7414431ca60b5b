// The cold side of building a tree: what the guard keeps and writes when a
// value cannot be stored.
#include "timeline/builder.hpp"

#include <cmath>

#include "timeline/real_number.hpp"

namespace tagspan::detail {

void Builder::failed_append(const std::length_error& e, const char* data,
                            std::size_t size) {
  TextArena& texts = storage().texts;
  failure_ = e.what();
  preview_.assign(texts.data(), std::min(texts.size(), kPreview + 1));
  preview_.append(data, std::min(size, kPreview + 1));
  texts.discard();
}

double Builder::real_value(double approximate, json::string_view last) {
  std::string_view text(last.data(), last.size());
  if (!number_text_.empty()) {
    number_text_.append(last.data(), last.size());
    text = number_text_;
  }
  double value = approximate;
  if (read_real(text, &value) == RealRead::out_of_range) {
    // Beyond a double either way: infinity or zero, as basic_parser reads
    // it, with the sign of the text.
    bool large = std::fabs(approximate) >= 1;
    value = large ? HUGE_VAL : 0.0;
    return text.front() == '-' ? -value : value;
  }
  return value;
}

void Builder::caught(const char* what, NodeIndex key) {
  ++doc_.failures_;
  std::string& out = doc_.diagnostics_;
  out += "to_alist: could not convert ";
  out += what;
  out += " (";
  out += failure_;
  out += "); it is now the empty value\n  in to_alist(document)\n";
  for (std::size_t i = 1; i <= stack_.size(); ++i) {
    NodeIndex child_key = i < stack_.size() ? stack_[i].key : key;
    const Frame& parent = stack_[i - 1];
    std::string index = std::to_string(parent.count - 1);
    out += "  in to_alist(";
    if (child_key != 0) {
      out += "member ";
      append_quoted(out, key_bytes(storage().nodes.key_at(child_key)), 40);
    } else if (parent.kind == NodeKind::alist) {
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

}  // namespace tagspan::detail
