// tagspan BRANCH START-TAG END-TAG: the check-ins of BRANCH from the one
// tagged START-TAG to the one tagged END-TAG, newest first, one per line.
#include <cxxabi.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>

#include "arguments.hpp"
#include "failure.hpp"
#include "history.hpp"
#include "report.hpp"
#include "timeline.hpp"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// Where the report goes: standard output, or -1 when it was closed at start,
// so that writing fails as it would have, instead of landing in a pipe that
// took its place.
int output_fd() {
  int fd = STDOUT_FILENO;
  for (int std_fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(std_fd, F_GETFD) == -1) {
      if (std_fd == STDOUT_FILENO) fd = -1;
      // Hold the slot, or the pipe from fossil could be opened there.
      int null_fd = open("/dev/null", O_RDWR);
      if (null_fd != -1 && null_fd != std_fd) {
        dup2(null_fd, std_fd);
        close(null_fd);
      }
    }
  }
  return fd;
}

// Messages quote fossil's and the repository's text; each is one line, and
// on a terminal the text is shown in its visible form, so that it cannot
// act on the screen.
void complain(const std::string& message) {
  static const tagspan::TextForm form = tagspan::text_form_for(STDERR_FILENO);
  try {
    std::string line = "tagspan: " + tagspan::message_line(message, form);
    line += '\n';
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (const std::bad_alloc&) {
    // No memory for the line: a ? for anything but printable ASCII.
    (void)std::fputs("tagspan: ", stderr);
    for (char c : message)
      (void)std::fputc(c >= 0x20 && c < 0x7f ? c : '?', stderr);
    (void)std::fputc('\n', stderr);
  }
}

// The runtime ends a run here when it cannot make the exception that was
// to end it, which only a lack of memory does: then, and for a lack of
// memory that escaped, the out-of-memory line, written without asking
// for memory.
[[noreturn]] void on_terminate() {
  const std::type_info* thrown = abi::__cxa_current_exception_type();
  bool memory = thrown == nullptr || *thrown == typeid(std::bad_alloc);
  constexpr std::string_view kPrefix = "tagspan: ";
  constexpr std::string_view kInternal =
      "internal error (an exception escaped); please report it with the "
      "command that led to it";
  std::string_view message = memory ? tagspan::kOutOfMemory : kInternal;
  iovec line[] = {
      {const_cast<char*>(kPrefix.data()), kPrefix.size()},
      {const_cast<char*>(message.data()), message.size()},
      {const_cast<char*>("\n"), 1},
  };
  [[maybe_unused]] ssize_t written = writev(STDERR_FILENO, line, 3);
  _exit(kFailure);
}

// A name that fossil's JSON timeline cannot show would silently match
// nothing, or a piece of another name; refuse it before fossil runs.
bool refused(const char* what, const std::string& name) {
  std::string_view reason = tagspan::unmatchable_reason(name);
  if (reason.empty()) return false;
  complain(std::string(what) + " " + tagspan::quoted_name(name) + " " +
           std::string(reason));
  return true;
}

// Fetch, scan, print. Returns the exit status.
int process_fossil(int out, const std::string& branch,
                   const std::string& start_tag, const std::string& end_tag) {
  tagspan::History history =
      tagspan::extract_history(branch, start_tag, end_tag);
  const tagspan::TextForm form = tagspan::text_form_for(out);
  tagspan::write_text(out, history.document.diagnostics(), form, "the report");
  tagspan::print_rows(history.window.rows, out, form);
  if (history.document.failures() != 0) {
    // With values lost, a note could blame the wrong name.
    complain(std::to_string(history.document.failures()) +
             " value(s) in fossil's answer could not be read (see above); "
             "the report may be missing check-ins");
    return kFailure;
  }
  if (!history.note.empty()) complain(history.note);
  return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  int out = output_fd();
  try {
    if (argc > 3 && argc < 5) {
      if (refused("the branch", argv[1]) || refused("the start tag", argv[2]) ||
          refused("the end tag", argv[3])) {
        return kFailure;
      }
      tzset();
      return process_fossil(out, argv[1], argv[2], argv[3]);
    }
    tagspan::write_all(out, "Usage: tagspan branch start-tag end-tag\n",
                       "to standard output");
    return kSuccess;
  } catch (const std::exception& error) {
    complain(tagspan::message_for(error));
  }
  return kFailure;
}
