#include "report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "expect_failure.hpp"

// Fault injection: write and raise are wrapped at link time (see
// tests/CMakeLists.txt), so that a test can make them behave as a real
// system does only rarely. Every other descriptor and call passes through.
namespace {
int fake_fd = -100;       // the descriptor whose writes are faked; none
ssize_t fake_result = 0;  // what each write to it returns
int fake_errno = 0;       // and the errno it leaves
bool fake_raise = false;  // raise returns at once, clobbering errno
int raised = 0;
}  // namespace

extern "C" ssize_t __real_write(int fd, const void* data, size_t size);
extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size) {
  if (fd != fake_fd) return __real_write(fd, data, size);
  errno = fake_errno;
  return fake_result;
}

extern "C" int __real_raise(int sig);
extern "C" int __wrap_raise(int sig) {
  if (!fake_raise) return __real_raise(sig);
  raised = sig;
  errno = EINTR;
  return 0;
}

namespace tagspan {
namespace {

struct Layout {
  const char* name;
  HistoryRow row;
  const char* line;
};

void PrintTo(const Layout& layout, std::ostream* os) {
  *os << layout.name;
}

// The line of `row`, without its line end.
std::string Line(const HistoryRow& row) {
  std::string line;
  append_line(line, row);
  return line;
}

class PrintLine : public testing::TestWithParam<Layout> {};

TEST_P(PrintLine, PutsFieldsAtColumnsTenAndTwentyFive) {
  EXPECT_EQ(Line(GetParam().row), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintLine,
    testing::Values(Layout{"typical",
                           {"alice", "WW05.3 14:07", "Fix parser"},
                           "alice     WW05.3 14:07   Fix parser"},
                    Layout{"one_letter_comment",
                           {"alice", "WW05.3 14:07", "x"},
                           "alice     WW05.3 14:07     x"},
                    Layout{"two_letter_comment",
                           {"alice", "WW05.3 14:07", "ok"},
                           "alice     WW05.3 14:07    ok"},
                    Layout{"empty_comment",
                           {"alice", "WW05.3 14:07", ""},
                           "alice     WW05.3 14:07      "},
                    Layout{"empty_user",
                           {"", "WW05.3 14:07", "c"},
                           "          WW05.3 14:07     c"},
                    Layout{"user_of_nine",
                           {"ninechars", "WW05.3 14:07", "c--"},
                           "ninechars WW05.3 14:07   c--"},
                    Layout{"user_of_ten",
                           {"tencharsxx", "WW05.3 14:07", "c--"},
                           "tencharsxxWW05.3 14:07   c--"},
                    Layout{"user_of_twelve",
                           {"twelvecharsx", "WW05.3 14:07", "c--"},
                           "twelvecharsxWW05.3 14:07 c--"},
                    Layout{"user_of_thirteen",
                           {"thirteenchars", "WW05.3 14:07", "c--"},
                           "thirteencharsWW05.3 14:07c--"},
                    Layout{"short_label_is_right_aligned",
                           {"bob", "x", "c--"},
                           "bob         x            c--"},
                    Layout{"accented_user_counts_characters",
                           {"Jos\xc3\xa9", "WW05.3 14:07", "caf\xc3\xa9"},
                           "Jos\xc3\xa9      WW05.3 14:07   caf\xc3\xa9"},
                    Layout{"wide_characters_count_two",
                           {"\xe6\x9d\x8e\xe6\x98\x8e", "WW05.3 14:07",
                            "\xe4\xb8\xad"},
                           "\xe6\x9d\x8e\xe6\x98\x8e      WW05.3 14:07    "
                           "\xe4\xb8\xad"},
                    Layout{"combining_marks_count_zero",
                           {"Jose\xcc\x81", "WW05.3 14:07", "e\xcc\x81"},
                           "Jose\xcc\x81      WW05.3 14:07     e\xcc\x81"},
                    Layout{"invalid_utf8_byte_counts_one",
                           {"caf\xe9", "WW05.3 14:07", "\xff"},
                           "caf\xe9      WW05.3 14:07     \xff"},
                    Layout{"newline_in_user_restarts_the_column",
                           {"a very long\nbob", "WW05.3 14:07", "c--"},
                           "a very long\nbob       WW05.3 14:07   c--"},
                    Layout{"newline_in_comment_is_written_as_is",
                           {"bob", "WW05.3 14:07", "first\nsecond"},
                           "bob       WW05.3 14:07   first\nsecond"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldWidth, CountsNewlinesAndStopsWhenEnough) {
  EXPECT_EQ(field_width("a\nb", 10), 3u);
  EXPECT_EQ(field_width("abcdefgh", 3), 3u);
  EXPECT_EQ(field_width("", 3), 0u);
}

// Reads back what `print_rows` wrote to a file.
std::string Printed(const std::vector<HistoryRow>& rows) {
  FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  print_rows(rows, fileno(file));
  std::rewind(file);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    out.append(buffer, n);
  }
  std::fclose(file);
  return out;
}

TEST(PrintRows, EndsEveryLineWithANewlineInOrder) {
  EXPECT_EQ(
      Printed({{"a", "WW01.1 00:00", "one"}, {"b", "WW01.2 00:00", "two"}}),
      "a         WW01.1 00:00   one\nb         WW01.2 00:00   two\n");
}

TEST(PrintRows, NoRowsWriteNothing) {
  EXPECT_EQ(Printed({}), "");
}

// Rows that all differ, enough to fill the buffer several times over, and
// the text they must come to: a chunk lost, repeated or reordered shows.
struct ManyRows {
  ManyRows() {
    comments.reserve(5000);
    for (std::size_t i = 0; i < 5000; ++i) {
      comments.push_back("row " + std::to_string(i) + std::string(i % 97, 'c'));
    }
    for (const std::string& comment : comments) {
      rows.push_back({"u", "WW01.1 00:00", comment});
      expected += "u         WW01.1 00:00   " + comment + "\n";
    }
  }
  std::vector<std::string> comments;
  std::vector<HistoryRow> rows;
  std::string expected;
};

TEST(PrintRows, ManyRowsPassThroughTheBufferWhole) {
  ManyRows many;
  EXPECT_EQ(Printed(many.rows), many.expected);
}

TEST(PrintRows, AWriteErrorIsAFailure) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_NE(full, -1);
  EXPECT_THROW(print_rows({{"a", "b", "c"}}, full), Failure);
  close(full);
  ExpectFailure([] { write_all(-1, "x", "the report"); },
                "cannot write the report: Bad file descriptor");
}

// Standard output can be inherited non-blocking; a slow reader then makes
// writes fail with EAGAIN, which must mean "wait", not "give up".
TEST(PrintRows, WaitsForASlowReaderOfANonBlockingPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ManyRows many;
  EXPECT_NO_THROW(print_rows(many.rows, ends[1]));
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(got, many.expected);
}

// Faked writes: one that writes nothing, and errors whose errno the
// handling of SIGPIPE must not lose.
class FakedWrite : public testing::Test {
 protected:
  void SetUp() override { fake_fd = open("/dev/null", O_WRONLY); }
  void TearDown() override {
    close(fake_fd);
    fake_fd = -100;
    fake_raise = false;
    (void)std::signal(SIGPIPE, old_sigpipe_);
  }
  void Fake(ssize_t result, int error) {
    fake_result = result;
    fake_errno = error;
  }
  void (*old_sigpipe_)(int) = std::signal(SIGPIPE, SIG_IGN);
};

TEST_F(FakedWrite, AWriteOfNothingIsAnErrorNotALoop) {
  Fake(0, 0);
  ExpectFailure([&] { write_all(fake_fd, "x", "the report"); },
                "cannot write the report: Input/output error");
}

TEST_F(FakedWrite, ABrokenPipeIsReportedAsSuchWhenSigpipeDoesNotEndUs) {
  Fake(-1, EPIPE);
  fake_raise = true;
  raised = 0;
  ExpectFailure([&] { write_all(fake_fd, "x", "to standard output"); },
                "cannot write to standard output: Broken pipe");
  EXPECT_EQ(raised, SIGPIPE);
}

}  // namespace
}  // namespace tagspan
