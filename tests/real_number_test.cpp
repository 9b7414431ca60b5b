// A real's text read the same way with every C++ library: the strtod path,
// which libraries without from_chars for double take, is checked here on
// every build, against known values and, where the library has from_chars,
// against it.
#include "timeline/builder.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace tagspan::detail {
namespace {

struct Case {
  const char* text;
  RealRead read;
  double value;
};

constexpr double kUntouched = 12345.0;

const Case kCases[] = {
    {"0", RealRead::exact, 0.0},
    {"-0.0", RealRead::exact, -0.0},
    {"0.1", RealRead::exact, 0.1},
    {"-2.5e-3", RealRead::exact, -0.0025},
    {"1E+2", RealRead::exact, 100.0},
    {"20.222222222222222222222222222222222222", RealRead::exact,
     20.222222222222221},
    {"9007199254740993.0", RealRead::exact, 9007199254740992.0},
    {"1.7976931348623157e308", RealRead::exact, 1.7976931348623157e308},
    // The largest text below the halfway point to the next power of two.
    {"1.7976931348623158e308", RealRead::exact, 1.7976931348623157e308},
    {"2.2250738585072014e-308", RealRead::exact, 2.2250738585072014e-308},
    // Subnormals: strtod says ERANGE of them, from_chars keeps them.
    {"2.2250738585072011e-308", RealRead::exact, 2.2250738585072011e-308},
    {"4.9406564584124654e-324", RealRead::exact, 4.9406564584124654e-324},
    {"-5e-324", RealRead::exact, -4.9406564584124654e-324},
    {"1e400", RealRead::out_of_range, kUntouched},
    {"-1E+400", RealRead::out_of_range, kUntouched},
    {"1.7976931348623159e308", RealRead::out_of_range, kUntouched},
    {"1e-400", RealRead::out_of_range, kUntouched},
    {"-2e-324", RealRead::out_of_range, kUntouched},
    {"", RealRead::invalid, kUntouched},
    {"0x1p3", RealRead::invalid, kUntouched},
    {"inf", RealRead::invalid, kUntouched},
    {"nan", RealRead::invalid, kUntouched},
    {" 1", RealRead::invalid, kUntouched},
    {"+1", RealRead::invalid, kUntouched},
    {"1.5x", RealRead::invalid, kUntouched},
};

void ExpectRead(RealRead (*read)(std::string_view, double*), const Case& c,
                const char* how) {
  double value = kUntouched;
  EXPECT_EQ(read(c.text, &value), c.read) << how << " of \"" << c.text << '"';
  EXPECT_EQ(value, c.value) << how << " of \"" << c.text << '"';
  EXPECT_EQ(std::signbit(value), std::signbit(c.value))
      << how << " of \"" << c.text << '"';
}

TEST(ReadReal, GivesTheNearestDoubleOrSaysWhyNot) {
  for (const Case& c : kCases) {
    ExpectRead(read_real, c, "read_real");
    ExpectRead(read_real_by_strtod, c, "read_real_by_strtod");
  }
}

// The process's locale may write the decimal point as a comma; fossil's
// numbers never do.
TEST(ReadReal, ReadsAPointWhateverTheLocale) {
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      comma = name;
      break;
    }
  }
  if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma here";
  double value = 0;
  RealRead read = read_real_by_strtod("2.5", &value);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(read, RealRead::exact) << comma;
  EXPECT_EQ(value, 2.5) << comma;
}

// The texts a double is written as, and random digits of every length and
// exponent, near the ends of the range included, read alike both ways.
TEST(ReadReal, TheStrtodPathAgreesWithFromChars) {
#if !defined(__cpp_lib_to_chars)
  GTEST_SKIP() << "this C++ library has no from_chars for double";
#else
  std::mt19937_64 random(28);
  auto compare = [](const std::string& text) {
    double by_strtod = kUntouched;
    double by_from_chars = kUntouched;
    RealRead read = read_real_by_strtod(text, &by_strtod);
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), by_from_chars);
    RealRead expected = error == std::errc::result_out_of_range
                            ? RealRead::out_of_range
                        : error == std::errc() ? RealRead::exact
                                               : RealRead::invalid;
    ASSERT_EQ(read, expected) << text;
    ASSERT_EQ(std::memcmp(&by_strtod, &by_from_chars, sizeof(double)), 0)
        << text;
  };
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    char shortest[64];
    auto written = std::to_chars(shortest, shortest + sizeof shortest, d);
    compare(std::string(shortest, written.ptr));
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.17g", d);
    compare(printed);
  }
  for (int i = 0; i < 20000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    std::size_t digits = 1 + random() % 30;
    for (std::size_t k = 0; k < digits; ++k) {
      text += static_cast<char>('0' + random() % 10);
      if (k == 0 && digits > 1 && random() % 2) text += '.';
    }
    text += 'e' + std::to_string(static_cast<int>(random() % 700) - 350);
    compare(text);
  }
#endif
}

}  // namespace
}  // namespace tagspan::detail
