// Reading a real from its whole text, the same on every C++ library.
#include "timeline/real_number.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

}  // namespace tagspan::detail
