#include "timeline/fossil_pipe.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "expect_failure.hpp"
#include "port/port.hpp"
#include "timeline.hpp"

// Fault injection through the platform layer's hook: while a test arms it,
// the read of fossil's answer after `reads_left` good ones fails once with
// `read_errno`; otherwise every read passes through.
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
  void SetUp() override {
    char pattern[] = "/tmp/tagspan-pipe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    {
      std::ofstream stub(dir_ / "fossil");
      stub << "#!/bin/sh\nprintf '%s' "
              "'{\"payload\":{\"timeline\":[{\"user\":\"alice\"}]}}'\n";
    }
    std::filesystem::permissions(dir_ / "fossil",
                                 std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    read_armed = false;
    port::testing::read_fault = nullptr;
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_;
  std::string old_path_;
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
