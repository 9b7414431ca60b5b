// The cold side of building a tree: what the guard keeps and writes when a
// value cannot be stored, and reals read from their whole text.
#include "timeline/builder.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#if defined(__APPLE__)
#include <xlocale.h>
#elif defined(_WIN32)
#include <clocale>
#else
#include <locale.h>
#include <clocale>
#endif

namespace tagspan::detail {

namespace {

// Both ways take more than JSON does (from_chars "inf" and "nan"; strtod
// hex, a leading plus or blank too), so only a number's characters pass.
bool number_characters(std::string_view text) {
  return !text.empty() && text.front() != '+' &&
         text.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
}

}  // namespace

RealRead read_real(std::string_view text, double* value) {
  if (!number_characters(text)) return RealRead::invalid;
#if defined(__cpp_lib_to_chars)
  double read = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), read);
  if (error == std::errc::result_out_of_range) return RealRead::out_of_range;
  if (error != std::errc() || end != text.data() + text.size()) {
    return RealRead::invalid;
  }
  *value = read;
  return RealRead::exact;
#else
  return read_real_by_strtod(text, value);
#endif
}

RealRead read_real_by_strtod(std::string_view text, double* value) {
  if (!number_characters(text)) return RealRead::invalid;
    // A locale of its own: the process's could write the point as a comma.
#if defined(_WIN32)
  static const _locale_t c_locale = _create_locale(LC_ALL, "C");
#else
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
#endif
  if (c_locale == nullptr) return RealRead::invalid;
  const std::string terminated(text);
  char* end = nullptr;
  errno = 0;
#if defined(_WIN32)
  double read = _strtod_l(terminated.c_str(), &end, c_locale);
#else
  double read = strtod_l(terminated.c_str(), &end, c_locale);
#endif
  if (end != terminated.c_str() + terminated.size()) return RealRead::invalid;
  // strtod says ERANGE of a subnormal too; from_chars keeps those.
  if (errno == ERANGE && (read == 0 || std::isinf(read))) {
    return RealRead::out_of_range;
  }
  *value = read;
  return RealRead::exact;
}

void Builder::too_long(json::string_view s) {
  TextArena& texts = storage().texts;
  failure_ = "text of more than " + std::to_string(texts.max_text()) + " bytes";
  preview_.assign(texts.data(), std::min(texts.size(), kPreview + 1));
  preview_.append(s.data(), std::min(s.size(), kPreview + 1));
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
