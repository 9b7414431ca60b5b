// The names a user gives: those fossil's JSON timeline can never show, and
// how a message quotes them.
#include "arguments.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tagspan {
namespace {

struct Unmatchable {
  const char* name;
  const char* reason;  // how the reason starts; empty for none
};

class UnmatchableName : public testing::TestWithParam<Unmatchable> {};

TEST_P(UnmatchableName, IsANameThatFossilsJsonSplitsOrTrims) {
  EXPECT_TRUE(
      unmatchable_reason(GetParam().name).starts_with(GetParam().reason))
      << unmatchable_reason(GetParam().name);
  EXPECT_EQ(unmatchable_reason(GetParam().name).empty(),
            *GetParam().reason == '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnmatchableName,
    testing::Values(Unmatchable{"release,1.0", "contains a comma"},
                    Unmatchable{",", "contains a comma"},
                    Unmatchable{"x,", "contains a comma"},
                    Unmatchable{" lead", "starts with white space"},
                    Unmatchable{"\tlead", "starts with white space"},
                    Unmatchable{"\nlead", "starts with white space"},
                    Unmatchable{"\vlead", "starts with white space"},
                    Unmatchable{"\flead", "starts with white space"},
                    Unmatchable{"\rlead", "starts with white space"},
                    Unmatchable{" ,", "contains a comma"}, Unmatchable{"", ""},
                    Unmatchable{"trail ", ""}, Unmatchable{"a b", ""},
                    Unmatchable{"\x1flead", ""},
                    Unmatchable{"\xc2\xa0nbsp", ""}, Unmatchable{"-rc1", ""}));

struct Quoted {
  const char* name;
  const char* quoted;
};

void PrintTo(const Quoted& q, std::ostream* os) {
  *os << q.quoted;
}

class QuotedName : public testing::TestWithParam<Quoted> {};

// A message stays one line: a line feed shows as \n. Every other byte is
// kept; on a terminal the whole message is shown in its visible form.
TEST_P(QuotedName, QuotesTheNameOnOneLine) {
  EXPECT_EQ(quoted_name(GetParam().name), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedName,
    testing::Values(Quoted{"trunk", "'trunk'"}, Quoted{"", "''"},
                    Quoted{"a\nb\n", "'a\\nb\\n'"}, Quoted{"it's", "'it's'"},
                    Quoted{"a\rb\tc", "'a\rb\tc'"},
                    Quoted{"caf\xc3\xa9", "'caf\xc3\xa9'"}));

}  // namespace
}  // namespace tagspan
