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

namespace tagspan {
namespace {

// Messages quote fossil's and the repository's text; each is one line, and
// on a terminal the text is shown in its visible form, so that it cannot
// act on the screen.
void complain(const std::string& message) {
  static const TextForm form = text_form_for(port::kStderr);
  try {
    // Through the platform layer, which shows UTF-8 right on a console.
    write_standard_error("tagspan: " + message_line(message, form) + '\n');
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
// out-of-memory line or the internal-error line, asking for no memory.
[[noreturn]] void on_terminate() {
  const std::type_info* thrown = abi::__cxa_current_exception_type();
  bool memory = thrown != nullptr && *thrown == typeid(std::bad_alloc);
  if (thrown == nullptr) {
    // With no exception at all, the runtime failed to make one only if
    // memory cannot be had: then a small block cannot be had either. A
    // volatile keeps the compiler from dropping a malloc only freed.
    void* volatile probe = std::malloc(std::size_t{1} << 16);
    memory = probe == nullptr;
    std::free(probe);
  }
  constexpr std::string_view kInternal =
      "internal error (an exception escaped); please report it with the "
      "command that led to it";
  constexpr std::string_view kInternalNone =
      "internal error (the run was ended with no exception in flight); "
      "please report it with the command that led to it";
  std::string_view message = memory              ? kOutOfMemory
                             : thrown == nullptr ? kInternalNone
                                                 : kInternal;
  char line[256];
  int size = std::snprintf(line, sizeof line, "%s%.*s\n",
                           "tagspan: ", static_cast<int>(message.size()),
                           message.data());
  write_standard_error(
      {line, std::min(static_cast<std::size_t>(size), sizeof line - 1)});
  std::_Exit(EXIT_FAILURE);
}

// A name that fossil's JSON timeline cannot show would silently match
// nothing, or a piece of another name; refuse it before fossil runs.
bool refused(const char* what, const std::string& name) {
  std::string_view reason = unmatchable_reason(name);
  if (reason.empty()) return false;
  complain(std::string(what) + " " + quoted_name(name) + " " +
           std::string(reason));
  return true;
}

// Fetch, scan, print. Returns the exit status.
int process_fossil(int out, const std::string& branch,
                   const std::string& start_tag, const std::string& end_tag) {
  History history = extract_history(branch, start_tag, end_tag);
  const TextForm form = text_form_for(out);
  write_text(out, history.document.diagnostics(), form, "the report");
  print_rows(history.window.rows, out, form);
  if (history.document.failures() != 0) {
    // With values lost, a note could blame the wrong name.
    complain(std::to_string(history.document.failures()) +
             " value(s) in fossil's answer could not be read (see above); "
             "the report may be missing check-ins");
    return EXIT_FAILURE;
  }
  if (!history.note.empty()) complain(history.note);
  return EXIT_SUCCESS;
}

// The run, from the arguments to the exit status.
int run(int argc, char** argv) {
  std::set_terminate(on_terminate);
  int out = port::hold_standard_descriptors() ? port::kStdout : -1;
  try {
    if (argc == 4) {
      const std::vector<std::string> args = port::utf8_arguments(argc, argv);
      if (refused("the branch", args[1]) || refused("the start tag", args[2]) ||
          refused("the end tag", args[3])) {
        return EXIT_FAILURE;
      }
      tzset();
      if (std::string note = port::time_zone_note(); !note.empty()) {
        complain(note);
      }
      return process_fossil(out, args[1], args[2], args[3]);
    }
    write_text(out, "Usage: tagspan branch start-tag end-tag\n",
               TextForm::exact, "to standard output");
    return EXIT_SUCCESS;
  } catch (const std::exception& error) {
    complain(message_for(error));
  }
  return EXIT_FAILURE;
}

}  // namespace
}  // namespace tagspan

int main(int argc, char** argv) {
  return tagspan::run(argc, argv);
}
