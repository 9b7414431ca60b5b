/*
 * Checks how history rows and messages become text, and how that text reaches a descriptor. Tables
 * of cases drive the layout and visible-form checks; the output checks write to a temporary file,
 * a pipe or a failing descriptor and compare the bytes or the error raised. Faults come in through
 * hooks in port::testing, filled with fake_write and count_reader_gone, which work on the globals
 * at the top. Hooks and the SIGPIPE handler belong to the whole process, so a test that changes
 * one must do so before it writes and put it back afterwards.
 */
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
#include "fake_calls.hpp"
#include "port/port.hpp"
#include "report/layout.hpp"
#include "timeline/reader.hpp"

// Fault injection through the seam of port/calls.hpp (fake_calls.hpp): writes
// to one descriptor are faked, so that a test can make them behave as a real
// system does only rarely, and ending the process when a reader is gone is
// counted instead. Every other descriptor is written as it is.
namespace {
// Negative, so it equals no open descriptor, and different from the -1 that one test writes to on
// purpose.
int fake_fd = -100;       // the descriptor whose writes are faked; none
// -1 stands for a failed write, 0 for one that takes no bytes.
ssize_t fake_result = 0;  // what each write to it returns
int fake_errno = 0;       // and the errno it leaves
// Only ever counted up, so a test sets it to 0 before the write it watches.
int reader_gone = 0;      // how often the process would have ended

// Has the parameters of write, so it can stand in for it. For the faked descriptor the data is
// dropped and errno is set even when the result is not -1.
std::ptrdiff_t fake_write(int fd, const char* data, std::size_t size) {
  if (fd != fake_fd) return write(fd, data, size);
  errno = fake_errno;
  return fake_result;
}
}  // namespace

namespace {
// Returns at once, clobbering errno, as a process that was not ended.
void count_reader_gone() {
  // Returning lets the caller run on to its error message, which a test can then compare.
  ++reader_gone;
  // The tests still expect "Broken pipe" after this, so they fail if the message is made from
  // errno as it stands after the call instead of from the value the write left.
  errno = EINTR;
}
}  // namespace

namespace tagspan {
namespace {

// One row and the exact line it must give. The same type serves the exact and the visible suites,
// each with its own table.
struct Layout {
  // Becomes part of the test's name, so it must be unique within its table and made of letters,
  // digits and underscores.
  const char* name;
  HistoryRow row;
  const char* line;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside Layout; without it a
// failure would print the raw bytes of the struct.
void PrintTo(const Layout& layout, std::ostream* os) {
  *os << layout.name;
}

// The line of `row` in `form`, without the line end.
std::string print_line(const HistoryRow& row, TextForm form) {
  std::string line;
  append_line(line, row, form);
  return line;
}

class PrintLine : public testing::TestWithParam<Layout> {};

// In the typical case "alice" takes 5 columns and gets 5 spaces, the label runs from column 10 to
// 22, and 3 spaces bring the comment to 25.
TEST_P(PrintLine, PutsFieldsAtColumnsTenAndTwentyFive) {
  EXPECT_EQ(print_line(GetParam().row, TextForm::exact), GetParam().line);
}

// Label and comment are also padded on the left to 3 columns: "x" as a comment stands at column
// 27. An overlong user eats the gap before the comment: 12 + 12 columns leave one space, 13 + 12
// leave none. Padding is worked out from the tab's unpadded place: after a label ending at column
// 30 a tab is 2 wide, so one space is added, although the tab then starts at 31 and is only 1
// wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintLine,
    testing::Values(
        Layout{"typical",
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
               {"\xe6\x9d\x8e\xe6\x98\x8e", "WW05.3 14:07", "\xe4\xb8\xad"},
               "\xe6\x9d\x8e\xe6\x98\x8e      WW05.3 14:07    "
               "\xe4\xb8\xad"},
        Layout{"combining_marks_count_zero",
               {"Jose\xcc\x81", "WW05.3 14:07", "e\xcc\x81"},
               "Jose\xcc\x81      WW05.3 14:07     e\xcc\x81"},
        Layout{"invalid_utf8_byte_counts_one",
               {"caf\xe9", "WW05.3 14:07", "\xff"},
               "caf\xe9      WW05.3 14:07     \xff"},
        Layout{"tab_in_user_runs_to_the_next_stop",
               {"a\tb", "WW05.3 14:07", "c--"},
               "a\tb WW05.3 14:07   c--"},
        Layout{"tab_in_user_pushes_the_label",
               {"al\tice", "WW05.3 14:07", "c--"},
               "al\ticeWW05.3 14:07  c--"},
        Layout{"tab_after_a_wide_character",
               {"\xe6\x9d\x8e\tx", "WW05.3 14:07", "c--"},
               "\xe6\x9d\x8e\tx WW05.3 14:07   c--"},
        Layout{"tab_counts_from_the_column_it_is_written_at",
               {"bob", "WW05.3 14:07", "\t"},
               "bob       WW05.3 14:07   \t"},
        Layout{"tab_near_a_stop_still_short_is_padded",
               {"bob", "WW05.3 14:07 abcdefg", "\t"},
               "bob       WW05.3 14:07 abcdefg \t"},
        Layout{"tab_after_a_newline_counts_from_column_zero",
               {"a very long\n\tb", "WW05.3 14:07", "c--"},
               "a very long\n\tb WW05.3 14:07   c--"},
        // Terminals give a spacing mark (Devanagari's vowel
        // sign aa) a column, where utf8proc gives it none.
        Layout{"spacing_marks_count_one",
               {"\xe0\xa4\xb9\xe0\xa4\xbe", "WW05.3 14:07", "c--"},
               "\xe0\xa4\xb9\xe0\xa4\xbe        WW05.3 14:07   c--"},
        Layout{"zero_width_space_counts_zero",
               {"zw\xe2\x80\x8bsp", "WW05.3 14:07", "\xe2\x80\x8b"},
               "zw\xe2\x80\x8bsp      WW05.3 14:07      "
               "\xe2\x80\x8b"},
        Layout{"zero_width_joiner_counts_zero",
               {"a\xe2\x80\x8d\xe2\x80\x8c"
                "b\xef\xbb\xbf",
                "WW05.3 14:07", "c--"},
               "a\xe2\x80\x8d\xe2\x80\x8c"
               "b\xef\xbb\xbf        "
               "WW05.3 14:07   c--"},
        Layout{"c1_control_counts_one_like_ascii_ones",
               {"ab\xc2\x9b\x1b", "WW05.3 14:07", "c--"},
               "ab\xc2\x9b\x1b      WW05.3 14:07   c--"},
        Layout{"newline_in_user_restarts_the_column",
               {"a very long\nbob", "WW05.3 14:07", "c--"},
               "a very long\nbob       WW05.3 14:07   c--"},
        Layout{"newline_in_comment_is_written_as_is",
               {"bob", "WW05.3 14:07", "first\nsecond"},
               "bob       WW05.3 14:07   first\nsecond"}),
    [](const auto& info) { return std::string(info.param.name); });

// A newline counts as one column of width, so "a\nb" is 3. The last argument is the width that
// suffices: counting "abcdefgh" ends at 3.
TEST(FieldWidth, CountsNewlinesAndStopsWhenEnough) {
  EXPECT_EQ(field_width("a\nb", 0, 10), 3u);
  EXPECT_EQ(field_width("abcdefgh", 0, 3), 3u);
  EXPECT_EQ(field_width("", 0, 3), 0u);
}

// The second argument is the starting column, with stops at multiples of 8: from 25 a tab reaches
// 32, which is 7. In "a\n\t" from 31 the letter and the newline give 1 each, then the tab starts
// again from column 0 and gives 8, in sum 10.
TEST(FieldWidth, CountsATabFromTheColumnItStartsAt) {
  EXPECT_EQ(field_width("\t", 0, 10), 8u);
  EXPECT_EQ(field_width("\t", 25, 10), 7u);
  EXPECT_EQ(field_width("\t", 31, 10), 1u);
  EXPECT_EQ(field_width("ab\t", 31, 10), 9u);
  EXPECT_EQ(field_width("a\n\t", 31, 20), 10u);
}

// Gives the column reached, not a width, so a newline goes back to 0 rather than counting one.
// From 3, "a\t\tb" passes 4, 8 and 16 and ends at 17; three wide characters reach 6, so the tab
// after them ends at 8 and "z" at 9.
TEST(AdvanceColumn, CarriesTheColumnIntoTabs) {
  EXPECT_EQ(advance_column(0, "\t"), 8u);
  EXPECT_EQ(advance_column(7, "\t"), 8u);
  EXPECT_EQ(advance_column(8, "\t"), 16u);
  EXPECT_EQ(advance_column(3, "a\t\tb"), 17u);
  EXPECT_EQ(advance_column(5, "x\n\t"), 8u);
  EXPECT_EQ(advance_column(0, "\xe6\x9d\x8e\xe6\x9d\x8e\xe6\x9d\x8e\tz"), 9u);
  EXPECT_EQ(advance_column(0, "e\xcc\x81\t"), 8u);
}

// The visible form of each kind of character a terminal could act on, and
// the columns it takes.
struct Visible {
  const char* name;
  // A view with its own length, since the "nul" case holds a zero byte that would end a C string.
  std::string_view text;
  std::string_view shown;
  // A newline restarts the count, so "one\ntwo" gives 3.
  std::size_t columns;  // after writing `shown` from column 0
};

void PrintTo(const Visible& visible, std::ostream* os) {
  *os << visible.name;
}

class VisibleForm : public testing::TestWithParam<Visible> {};

// Measuring the shown text, not the original, ties the conversion to the layout: four escapes
// become 8 columns, so the tab after them ends at 16, where four one-column characters would leave
// it at 8.
TEST_P(VisibleForm, ShowsWhatATerminalWouldActOnAsText) {
  std::string shown = text_in_form(GetParam().text, TextForm::visible);
  EXPECT_EQ(shown, GetParam().shown);
  EXPECT_EQ(advance_column(0, shown), GetParam().columns);
}

// Three notations are told apart. ASCII controls take a caret and the character whose code differs
// by 0x40, so 0x1b gives ^[ and 0x7f gives ^?. Valid but unwanted characters give their code
// point, as <U+009B>. Bytes that are not valid UTF-8 give <9B>, one by one, so a cut sequence
// shows each of its bytes. Only the carriage return directly before a newline is dropped:
// "a\r\r\nb" keeps the first as ^M.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleForm,
    testing::Values(
        Visible{"plain_text_is_kept", "Fix the parser", "Fix the parser", 14},
        Visible{"empty_text", "", "", 0},
        Visible{"utf8_is_kept", "Jos\xc3\xa9 \xe4\xbf\xae e\xcc\x81",
                "Jos\xc3\xa9 \xe4\xbf\xae e\xcc\x81", 9},
        Visible{"no_break_space_after_c1_is_kept", "a\xc2\xa0z", "a\xc2\xa0z",
                3},
        Visible{"newline_is_kept", "one\ntwo", "one\ntwo", 3},
        Visible{"tab_is_kept_and_runs_to_the_next_stop", "a\tb", "a\tb", 9},
        Visible{"escape_before_a_tab_moves_the_stop", "\x1b\x1b\x1b\x1b\t",
                "^[^[^[^[\t", 16},
        Visible{"escape_is_caret_bracket", "\x1b", "^[", 2},
        Visible{"erase_line", "x\x1b[2K", "x^[[2K", 6},
        Visible{"cursor_up", "\x1b[1A", "^[[1A", 5},
        Visible{"colour", "\x1b[31mred\x1b[0m", "^[[31mred^[[0m", 14},
        Visible{"carriage_return", "hide\rshow", "hide^Mshow", 10},
        Visible{"carriage_return_at_the_end", "line\r", "line^M", 6},
        Visible{"carriage_return_before_newline_is_dropped", "one\r\ntwo",
                "one\ntwo", 3},
        Visible{"two_carriage_returns_before_newline", "a\r\r\nb", "a^M\nb", 1},
        Visible{"window_title", "\x1b]0;owned\x07", "^[]0;owned^G", 12},
        Visible{"hyperlink",
                "\x1b]8;;http://x.example/\x1b\\link\x1b]8;;\x1b\\",
                "^[]8;;http://x.example/^[\\link^[]8;;^[\\", 39},
        Visible{"bell", "\x07", "^G", 2},
        Visible{"nul", std::string_view("a\0b", 3), "a^@b", 4},
        Visible{"unit_separator", "\x1f", "^_", 2},
        Visible{"backspace", "ab\b", "ab^H", 4},
        Visible{"del", "x\x7f", "x^?", 3},
        Visible{"c1_csi_as_utf8",
                "\xc2\x9b"
                "31m",
                "<U+009B>31m", 11},
        Visible{"c1_first_and_last", "\xc2\x80\xc2\x9f", "<U+0080><U+009F>",
                16},
        Visible{"next_line_as_utf8", "a\xc2\x85z", "a<U+0085>z", 10},
        Visible{"raw_csi_byte",
                "\x9b"
                "2J",
                "<9B>2J", 6},
        Visible{"latin1_byte", "caf\xe9", "caf<E9>", 7},
        Visible{"byte_ff", "\xff", "<FF>", 4},
        Visible{"cut_short_sequence",
                "\xe4\xb8"
                "x",
                "<E4><B8>x", 9},
        Visible{"overlong_slash", "\xc0\xaf", "<C0><AF>", 8},
        Visible{"surrogate_as_utf8", "\xed\xa0\x80", "<ED><A0><80>", 12},
        // What reorders a line or is not seen: the bidirectional controls,
        // the invisible characters, the tags.
        Visible{"right_to_left_override",
                "Fix \xe2\x80\xae}gnp.exe\xe2\x80\xac ok",
                "Fix <U+202E>}gnp.exe<U+202C> ok", 31},
        Visible{"isolates",
                "\xe2\x81\xa6"
                "a\xe2\x81\xa9\xe2\x81\xa7"
                "b\xe2\x81\xa8",
                "<U+2066>a<U+2069><U+2067>b<U+2068>", 34},
        Visible{"marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
                "<U+200E><U+200F><U+061C>", 24},
        Visible{"embeddings", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xad",
                "<U+202A><U+202B><U+202D>", 24},
        Visible{"zero_width_space", "v1.1\xe2\x80\x8b", "v1.1<U+200B>", 12},
        Visible{"soft_hyphen", "v1\xc2\xad.1", "v1<U+00AD>.1", 12},
        Visible{"word_joiner_and_bom", "\xe2\x81\xa0\xef\xbb\xbf",
                "<U+2060><U+FEFF>", 16},
        Visible{"tag_character", "a\xf3\xa0\x81\xa1", "a<U+E0061>", 10},
        // What shapes a script or is seen stays.
        Visible{"joiners_are_kept",
                "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9 \xe2\x80\x8c",
                "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9 \xe2\x80\x8c", 5},
        Visible{"arabic_number_sign_is_kept",
                "\xd8\x80"
                "1",
                "\xd8\x80"
                "1",
                1},
        Visible{"hieroglyph_joiner_is_kept", "\xf0\x93\x90\xb0",
                "\xf0\x93\x90\xb0", 0}),
    [](const auto& info) { return std::string(info.param.name); });

class PrintVisibleLine : public testing::TestWithParam<Layout> {};

// Padding has to follow the conversion; counted on the original text, the columns would be off by
// whatever the visible forms add.
TEST_P(PrintVisibleLine, CountsTheColumnsOfTheVisibleForm) {
  EXPECT_EQ(print_line(GetParam().row, TextForm::visible), GetParam().line);
}

// "ab" and <U+009B> make 10 columns and fill the user's field, so no space precedes the label.
// Four bells make 8, the tab goes to 16 and "x" to 17; the label then ends at 29, past column 25,
// and the comment follows it directly.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintVisibleLine,
    testing::Values(Layout{"plain_text_as_in_a_pipe",
                           {"alice", "WW05.3 14:07", "Fix parser"},
                           "alice     WW05.3 14:07   Fix parser"},
                    Layout{"wide_characters_as_in_a_pipe",
                           {"\xe6\x9d\x8e", "WW05.3 14:07", "\xe4\xb8\xad"},
                           "\xe6\x9d\x8e        WW05.3 14:07    \xe4\xb8\xad"},
                    Layout{"escape_in_user_pushes_the_label",
                           {"ev\x1b[2Kil", "WW05.3 14:07", "c--"},
                           "ev^[[2Kil WW05.3 14:07   c--"},
                    Layout{"carriage_return_cannot_go_back_to_column_zero",
                           {"bob", "WW05.3 14:07", "Backdoor\r\x1b[2K\x1b[1A"},
                           "bob       WW05.3 14:07   Backdoor^M^[[2K^[[1A"},
                    Layout{"bell_alone_takes_two_of_three",
                           {"bob", "WW05.3 14:07", "\x07"},
                           "bob       WW05.3 14:07    ^G"},
                    Layout{"raw_byte_in_user_takes_four",
                           {"caf\xe9", "WW05.3 14:07", "c--"},
                           "caf<E9>   WW05.3 14:07   c--"},
                    Layout{"c1_in_user_takes_eight",
                           {"ab\xc2\x9b", "WW05.3 14:07", "c--"},
                           "ab<U+009B>WW05.3 14:07   c--"},
                    Layout{"windows_line_end_in_comment",
                           {"bob", "WW05.3 14:07", "one\r\ntwo"},
                           "bob       WW05.3 14:07   one\ntwo"},
                    Layout{"tab_after_a_visible_form_counts_from_its_end",
                           {"\a\a\a\a\tx", "WW05.3 14:07", "c--"},
                           "^G^G^G^G\txWW05.3 14:07c--"},
                    Layout{"tab_in_a_comment_is_kept_on_a_terminal",
                           {"bob", "WW05.3 14:07", "\t"},
                           "bob       WW05.3 14:07   \t"},
                    Layout{"newline_in_user_still_restarts_the_column",
                           {"a\x1b[1Along\nbob", "WW05.3 14:07", "c--"},
                           "a^[[1Along\nbob       WW05.3 14:07   c--"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever a message quotes, it is one line, and nothing of it is lost.
TEST(MessageLine, ShowsLineBreaksAndNulEscapedAndKeepsTheRest) {
  // The length is given because the text holds a zero byte, at which a plain literal would stop.
  const std::string message("a\nb\r\nc\0d \x1b[2J\xe9 end", 18);
  // Only newline and NUL are escaped in this form; the carriage return, the escape and the stray
  // byte pass unchanged.
  EXPECT_EQ(message_line(message, TextForm::exact),
            "a\\nb\r\\nc\\0d \x1b[2J\xe9 end");
  // The carriage return before the newline stays as ^M here, whereas text_in_form drops it from
  // "one\r\ntwo".
  EXPECT_EQ(message_line(message, TextForm::visible),
            "a\\nb^M\\nc\\0d ^[[2J<E9> end");
}

TEST(TextFormFor, IsVisibleOnlyForATerminal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(text_form_for(ends[1]), TextForm::exact);
  close(ends[0]);
  close(ends[1]);
  // A descriptor that is not open counts as no terminal and is not an error.
  EXPECT_EQ(text_form_for(-1), TextForm::exact);
  // O_NOCTTY keeps the new terminal from becoming the test process's controlling one. Where no
  // pseudo-terminal can be had, this check is left out.
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal != -1) {
    EXPECT_EQ(text_form_for(terminal), TextForm::visible);
    close(terminal);
  }
}

// Reads back what `write(fd)` wrote to a file.
template <typename Write>
std::string ReadBack(Write write) {
  FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  // The callback writes to the descriptor itself, past the stream's buffer, so there is nothing to
  // flush before reading.
  write(fileno(file));
  // The descriptor and the stream share one file offset, which the writes left at the end.
  std::rewind(file);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    // Appended by count, so zero bytes in the output are kept.
    out.append(buffer, n);
  }
  std::fclose(file);
  return out;
}

// Reads back what `print_rows` wrote to a file.
std::string Printed(const std::vector<HistoryRow>& rows) {
  return ReadBack([&](int fd) { print_rows(rows, fd, TextForm::exact); });
}

TEST(PrintRows, EndsEveryLineWithANewlineInOrder) {
  EXPECT_EQ(
      Printed({{"a", "WW01.1 00:00", "one"}, {"b", "WW01.2 00:00", "two"}}),
      "a         WW01.1 00:00   one\nb         WW01.2 00:00   two\n");
}

TEST(PrintRows, WritesTheVisibleFormWhenAskedTo) {
  std::vector<HistoryRow> rows = {{"a\x1b[1A", "WW01.1 00:00", "one\r"},
                                  {"b", "WW01.2 00:00", "t\xc2\x9bwo\xe9"}};
  // The user takes 6 columns here and gets 4 spaces. The comment's final carriage return is kept
  // as ^M: the newline after it ends the row and is not part of the comment.
  EXPECT_EQ(ReadBack([&](int fd) { print_rows(rows, fd, TextForm::visible); }),
            "a^[[1A    WW01.1 00:00   one^M\n"
            "b         WW01.2 00:00   t<U+009B>wo<E9>\n");
  // The same user counts 5 columns in this form, the escape being one, and gets 5 spaces.
  EXPECT_EQ(ReadBack([&](int fd) { print_rows(rows, fd, TextForm::exact); }),
            "a\x1b[1A     WW01.1 00:00   one\r\n"
            "b         WW01.2 00:00   t\xc2\x9bwo\xe9\n");
}

// The guard's diagnostics quote the text they could not keep, escaping C0
// controls only: C1 characters and stray bytes would reach a terminal.
TEST(WriteText, ShowsDiagnosticsVisiblyOnATerminal) {
  ConvertOptions tight;
  tight.max_text = 8;
  Document doc = to_alist("{\"c\":\"\\u009b2J\x9b\x7f\\u001bxyz\"}", tight);
  ASSERT_EQ(doc.failures(), 1u);
  const std::string_view node =
      "  node: \"<U+009B>2J<9B>^?\\u001bxyz\" (10 bytes)\n";
  std::string shown = ReadBack([&](int fd) {
    write_text(fd, doc.diagnostics(), TextForm::visible, "the report");
  });
  EXPECT_EQ(shown, text_in_form(doc.diagnostics(), TextForm::visible));
  EXPECT_TRUE(shown.ends_with(node)) << shown;
  EXPECT_EQ(ReadBack([&](int fd) {
              write_text(fd, doc.diagnostics(), TextForm::exact, "the report");
            }),
            doc.diagnostics());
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
      // The number makes each row unique, and the varying length, 0 to 96 letters, keeps line ends
      // from falling at regular distances.
      comments.push_back("row " + std::to_string(i) + std::string(i % 97, 'c'));
    }
    // A second loop, run once comments has stopped growing, so that its strings no longer move
    // should a row refer to them.
    for (const std::string& comment : comments) {
      rows.push_back({"u", "WW01.1 00:00", comment});
      // Put together by hand rather than with append_line, so a layout error cannot cancel itself
      // out.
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
  // On Linux this device opens normally and fails each write with ENOSPC.
  int full = open("/dev/full", O_WRONLY);
  ASSERT_NE(full, -1);
  EXPECT_THROW(print_rows({{"a", "b", "c"}}, full, TextForm::exact), Failure);
  close(full);
  // The last argument of write_text completes "cannot write", and the system's text for the errno
  // follows.
  ExpectFailure([] { write_text(-1, "x", TextForm::exact, "the report"); },
                "cannot write the report: Bad file descriptor");
}

// Standard output can be inherited non-blocking; a slow reader then makes
// writes fail with EAGAIN, which must mean "wait", not "give up".
TEST(PrintRows, WaitsForASlowReaderOfANonBlockingPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Only the writing end is made non-blocking, with its other flags kept; the reader can still
  // block in read.
  ASSERT_EQ(fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
  std::string got;
  // Nothing may leave the test between here and the join: destroying a thread that is still
  // joinable terminates the process.
  std::thread reader([&] {
    char buffer[4096];
    // Gives the writer time to fill the pipe. The rows come to about 400 KB, well over the 64 KiB
    // a Linux pipe holds by default.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ManyRows many;
  EXPECT_NO_THROW(print_rows(many.rows, ends[1], TextForm::exact));
  // Must come before the join: the reader's loop ends only when read returns 0, which needs the
  // writing end closed.
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(got, many.expected);
}

// Faked writes: one that writes nothing, and errors whose errno the
// handling of SIGPIPE must not lose.
class FakedWrite : public testing::Test {
 protected:
  void SetUp() override {
    // A real open descriptor, so that calls other than write still find a valid one.
    fake_fd = open("/dev/null", O_WRONLY);
    port::testing::write = fake_write;
  }
  void TearDown() override {
    port::testing::write = nullptr;
    close(fake_fd);
    // The closed number may be given to a later file, whose writes must not be taken for faked
    // ones.
    fake_fd = -100;
    // Cleared for every test of the fixture, including those that never set it.
    tagspan::port::testing::reader_gone = nullptr;
    (void)std::signal(SIGPIPE, old_sigpipe_);
  }
  // The values hold for every write until the next call and TearDown leaves them, so each test
  // sets its own.
  void Fake(ssize_t result, int error) {
    fake_result = result;
    fake_errno = error;
  }
  // Runs as the fixture is constructed, before SetUp, and keeps the former handler for TearDown to
  // restore.
  void (*old_sigpipe_)(int) = std::signal(SIGPIPE, SIG_IGN);
};

TEST_F(FakedWrite, AWriteOfNothingIsAnErrorNotALoop) {
  // Taken as progress of 0 bytes, this result would make a write loop repeat forever. No errno
  // comes with it, so the expected message shows that an I/O error is put in its place.
  Fake(0, 0);
  ExpectFailure(
      [&] { write_text(fake_fd, "x", TextForm::exact, "the report"); },
      "cannot write the report: Input/output error");
}

TEST_F(FakedWrite, ABrokenPipeIsReportedAsSuchWhenSigpipeDoesNotEndUs) {
  Fake(-1, EPIPE);
  port::testing::reader_gone = count_reader_gone;
  reader_gone = 0;
  ExpectFailure(
      [&] { write_text(fake_fd, "x", TextForm::exact, "to standard output"); },
      "cannot write to standard output: Broken pipe");
  // Told once, and the failure is still raised after the hook returns.
  EXPECT_EQ(reader_gone, 1);
}

// A real pipe whose reader is gone, with SIGPIPE at its default: the write
// itself ends nothing; ending is the caller's choice, once.
TEST(WriteAll, AReaderGoneIsToldNotSignalled) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  // With the default action a SIGPIPE that got through would kill the test program, so reaching
  // the next lines is itself part of the check.
  void (*old_sigpipe)(int) = std::signal(SIGPIPE, SIG_DFL);
  int error = 0;
  EXPECT_EQ(port::write_all(ends[1], "x", &error), port::Written::reader_gone);
  EXPECT_EQ(error, EPIPE);
  // Has to be in place before write_text, which may otherwise end the process when the reader is
  // gone; write_all above only returns the fact.
  port::testing::reader_gone = count_reader_gone;
  reader_gone = 0;
  ExpectFailure(
      [&] { write_text(ends[1], "x", TextForm::exact, "the report"); },
      "cannot write the report: Broken pipe");
  EXPECT_EQ(reader_gone, 1);
  // Reset by hand, as this test does not use the FakedWrite fixture.
  port::testing::reader_gone = nullptr;
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  // A signal blocked during the write but never consumed would still be pending here.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  (void)std::signal(SIGPIPE, old_sigpipe);
  close(ends[1]);
}

}  // namespace
}  // namespace tagspan
