#include "timeline/fossil_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "expect_failure.hpp"
#include "fake_calls.hpp"
#include "port/port.hpp"
#include "timeline.hpp"

// Fault injection through the seam of port/calls.hpp (fake_calls.hpp): while a
// test arms it, the read of fossil's answer after `reads_left` good ones fails
// once with `read_errno`; otherwise every read passes through.
namespace {
bool read_armed = false;
int reads_left = 0;
int read_errno = 0;

int read_fault(tagspan::port::Stream from) {
  if (from != tagspan::port::Stream::out || !read_armed || reads_left-- != 0) {
    return 0;
  }
  read_armed = false;
  return read_errno;
}
}  // namespace

namespace tagspan {
namespace {

// A stub fossil first on PATH while it lives: a script of `body`, in a
// folder of its own that goes with it.
class StubFossil {
 public:
  explicit StubFossil(const std::string& body) {
    char pattern[] = "/tmp/tagspan-stub-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    std::ofstream(dir_ / "fossil") << "#!/bin/sh\n" << body;
    std::filesystem::permissions(dir_ / "fossil",
                                 std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  StubFossil(const StubFossil&) = delete;
  StubFossil& operator=(const StubFossil&) = delete;
  ~StubFossil() {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string old_path_;
};

struct ReadFault {
  const char* name;
  int good_reads;       // reads that pass before the one that fails
  int error;            // errno of the failing read; 0 for no fault
  const char* message;  // of the Failure; null for a good answer
};

void PrintTo(const ReadFault& fault, std::ostream* os) {
  *os << fault.name;
}

// A stub fossil on PATH that prints a good timeline of one check-in.
class FetchTimeline : public testing::TestWithParam<ReadFault> {
 protected:
  void TearDown() override {
    read_armed = false;
    port::testing::read_fault = nullptr;
  }

 private:
  StubFossil stub_{
      "printf '%s' "
      "'{\"payload\":{\"timeline\":[{\"user\":\"alice\"}]}}'\n"};
};

TEST_P(FetchTimeline, ReportsWhatTheReadFromFossilMet) {
  const ReadFault& fault = GetParam();
  if (fault.error != 0) {
    reads_left = fault.good_reads;
    read_errno = fault.error;
    read_armed = true;
    port::testing::read_fault = read_fault;
  }
  if (fault.message == nullptr) {
    // The whole answer came through: its one check-in and its user.
    Timeline timeline = fetch_timeline();
    std::string users;
    for (const Node* checkin : children_of(timeline.checkins)) {
      users += std::string(text_of(alist_ref("user", checkin))) + ";";
    }
    EXPECT_EQ(users, "alice;");
  } else {
    ExpectFailure([] { fetch_timeline(); }, fault.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchTimeline,
    testing::Values(
        ReadFault{"no_fault", 0, 0, nullptr},
        ReadFault{"fails_before_the_first_byte", 0, EIO,
                  "cannot read fossil's answer: Input/output error"},
        ReadFault{"fails_after_the_answer_began", 1, EIO,
                  "cannot read fossil's answer: Input/output error"},
        ReadFault{"interrupted_then_read_on", 0, EINTR, nullptr}));

}  // namespace
}  // namespace tagspan

namespace tagspan {
namespace {

// What fossil writes to standard error, with and without the reply of a
// fossil without JSON held back while it may still be that.
struct HeldCase {
  const char* name;
  const char* said;       // what the stub fossil writes to standard error
  bool with_held;         // whether the reply is held back
  bool drop;              // whether the caller drops what is held
  const char* passed;     // what reached standard error by the end
  const char* held_then;  // what was held after close()
};

void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << c.name;
}

class HeldError : public testing::TestWithParam<HeldCase> {
 protected:
  void SetUp() override {
    setenv("HELD_SAID", GetParam().said, 1);
    // Standard error into a file, to read back what was passed on.
    std::fflush(stderr);
    saved_stderr_ = dup(2);
    int file = open((stub_.dir() / "stderr").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_NE(file, -1);
    dup2(file, 2);
    close(file);
  }
  void TearDown() override {
    RestoreStderr();
    unsetenv("HELD_SAID");
  }
  void RestoreStderr() {
    if (saved_stderr_ == -1) return;
    dup2(saved_stderr_, 2);
    close(saved_stderr_);
    saved_stderr_ = -1;
  }
  std::string Passed() {
    std::ifstream file(stub_.dir() / "stderr");
    return {std::istreambuf_iterator<char>(file), {}};
  }

 private:
  StubFossil stub_{"printf '%s' \"$HELD_SAID\" >&2\nexit 1\n"};
  int saved_stderr_ = -1;
};

TEST_P(HeldError, PassesOnAllButWhatIsStillHeld) {
  const HeldCase& c = GetParam();
  std::string held;
  {
    detail::FossilPipe pipe(std::vector<std::string>{"json"}, c.with_held);
    std::string answer;
    pipe.feed([&answer](std::string_view bytes) { answer += bytes; });
    port::ExitStatus status = pipe.close();
    EXPECT_EQ(status.kind, port::ExitStatus::Kind::exited);
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(answer, "");
    held = pipe.held_error();
    if (c.drop) pipe.drop_held_error();
  }
  RestoreStderr();
  EXPECT_EQ(held, c.held_then);
  EXPECT_EQ(Passed(), c.passed);
}

constexpr const char* kNoJsonText =
    "fossil: unknown command: json\n"
    "fossil: use \"help\" for more information\n";
constexpr const char* kNoJsonByPath =
    "/opt/fossil/bin/fossil: unknown command: json\r\n"
    "/opt/fossil/bin/fossil: use \"help\" for more information\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldError,
    testing::Values(
        HeldCase{"nothing_held", kNoJsonText, false, false, kNoJsonText, ""},
        HeldCase{"the_whole_reply_held_and_dropped", kNoJsonText, true, true,
                 "", kNoJsonText},
        HeldCase{"the_whole_reply_held_and_kept", kNoJsonText, true, false,
                 kNoJsonText, kNoJsonText},
        HeldCase{"a_prefix_held_and_dropped", "fossil: unknown", true, true, "",
                 "fossil: unknown"},
        HeldCase{"other_words_pass_at_once", "fossil: warning\n", true, true,
                 "fossil: warning\n", ""},
        HeldCase{"more_than_the_reply_passes_whole",
                 "fossil: unknown command: json\n"
                 "fossil: use \"help\" for more information\nand more\n",
                 true, true,
                 "fossil: unknown command: json\n"
                 "fossil: use \"help\" for more information\nand more\n",
                 ""},
        HeldCase{"a_reply_by_another_name_held", kNoJsonByPath, true, true, "",
                 kNoJsonByPath},
        HeldCase{"lines_before_the_reply_pass",
                 "+ exec fossil json\nfossil: unknown command: json\n"
                 "fossil: use \"help\" for more information\n",
                 true, true, "+ exec fossil json\n", kNoJsonText},
        HeldCase{"an_unended_line_by_another_name_passes", "Go on? ", true,
                 true, "Go on? ", ""},
        HeldCase{"two_names_are_not_the_reply",
                 "a: unknown command: json\n"
                 "b: use \"help\" for more information\n",
                 true, true,
                 "a: unknown command: json\n"
                 "b: use \"help\" for more information\n",
                 ""}));

}  // namespace
}  // namespace tagspan
