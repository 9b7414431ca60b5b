// tagspan BRANCH START-TAG END-TAG: the check-ins of BRANCH from the one
// tagged START-TAG to the one tagged END-TAG, newest first, one per line.
#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "arguments.hpp"
#include "failure.hpp"
#include "history.hpp"
#include "port/port.hpp"
#include "report.hpp"
#include "timeline.hpp"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// Messages quote fossil's and the repository's text; each is one line, and
// on a terminal the text is shown in its visible form, so that it cannot
// act on the screen.
void complain(const std::string& message) {
  static const tagspan::TextForm form =
      tagspan::text_form_for(tagspan::port::kStderr);
  try {
    // Through the platform layer, which shows UTF-8 right on a console.
    tagspan::write_standard_error(
        "tagspan: " + tagspan::message_line(message, form) + '\n');
  } catch (const std::bad_alloc&) {
    // No memory for the line: a ? for anything but printable ASCII.
    (void)std::fputs("tagspan: ", stderr);
    for (char c : message)
      (void)std::fputc(c >= 0x20 && c < 0x7f ? c : '?', stderr);
    (void)std::fputc('\n', stderr);
  }
}

// The runtime ends a run here when it cannot make the exception that was
// to end it, which only a lack of memory does, when an exception escaped,
// and when a fault ends it with none (a pure virtual call): the
// out-of-memory line for a lack of memory, the internal-error line
// otherwise, written without asking for memory.
[[noreturn]] void on_terminate() {
  const std::type_info* thrown = abi::__cxa_current_exception_type();
  bool memory = thrown != nullptr && *thrown == typeid(std::bad_alloc);
  if (thrown == nullptr) {
    // With no exception at all, the runtime failed to make one only if
    // memory cannot be had: then a small block cannot be had either. The
    // block is kept in a volatile: a malloc whose block is only freed is
    // otherwise dropped by the compiler, as if it had succeeded.
    void* volatile probe = std::malloc(std::size_t{1} << 16);
    memory = probe == nullptr;
    std::free(probe);
  }
  constexpr std::string_view kPrefix = "tagspan: ";
  constexpr std::string_view kInternal =
      "internal error (an exception escaped); please report it with the "
      "command that led to it";
  constexpr std::string_view kInternalNone =
      "internal error (the run was ended with no exception in flight); "
      "please report it with the command that led to it";
  std::string_view message = memory              ? tagspan::kOutOfMemory
                             : thrown == nullptr ? kInternalNone
                                                 : kInternal;
  char line[256];
  std::size_t size = 0;
  for (std::string_view part : {kPrefix, message, std::string_view("\n")}) {
    std::size_t n = std::min(part.size(), sizeof line - size);
    std::memcpy(line + size, part.data(), n);
    size += n;
  }
  tagspan::write_standard_error({line, size});
  std::_Exit(kFailure);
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
  int out =
      tagspan::port::hold_standard_descriptors() ? tagspan::port::kStdout : -1;
  try {
    if (argc > 3 && argc < 5) {
      const std::vector<std::string> args =
          tagspan::port::utf8_arguments(argc, argv);
      if (refused("the branch", args[1]) || refused("the start tag", args[2]) ||
          refused("the end tag", args[3])) {
        return kFailure;
      }
      tzset();
      if (std::string note = tagspan::port::time_zone_note(); !note.empty()) {
        complain(note);
      }
      return process_fossil(out, args[1], args[2], args[3]);
    }
    tagspan::write_text(out, "Usage: tagspan branch start-tag end-tag\n",
                        tagspan::TextForm::exact, "to standard output");
    return kSuccess;
  } catch (const std::exception& error) {
    complain(tagspan::message_for(error));
  }
  return kFailure;
}
