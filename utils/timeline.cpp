// The timeline source: what a run asks of this module, and the wording of
// fossil's exit status.
#include "timeline.hpp"

#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <string>

#include "timeline/fossil_pipe.hpp"

namespace tagspan {

namespace {

std::string killed_by(int signal) {
  return "it was killed by signal " + std::to_string(signal) + " (" +
         strsignal(signal) + ")";
}

std::string describe_status(int status) {
  if (status == -1) return "its exit status is unknown";
  if (WIFEXITED(status)) {
    // popen runs fossil under sh, which exits with 128+N when its child
    // dies of signal N.
    int code = WEXITSTATUS(status);
    if (code > 128 && code - 128 < NSIG) return killed_by(code - 128);
    return "it exited with status " + std::to_string(code);
  }
  if (WIFSIGNALED(status)) return killed_by(WTERMSIG(status));
  return "its exit status is unknown";
}

}  // namespace

const Node* timeline_of(const Document& doc, int fossil_status) {
  const Node* payload = alist_ref("payload", doc.root());
  const Node* timeline = alist_ref("timeline", payload);
  // A non-empty object is no list of check-ins; an empty one is the empty
  // list after normalisation.
  if (timeline != nullptr && kind_of(timeline) == NodeKind::list) {
    return timeline;
  }
  const Node* code = alist_ref("resultCode", doc.root());
  const Node* text = alist_ref("resultText", doc.root());
  if (code != nullptr || text != nullptr) {
    std::string message = "fossil answered with an error: ";
    message += code != nullptr && kind_of(code) == NodeKind::text
                   ? std::string(text_of(code))
                   : printed_form(code);
    message += ": ";
    message += text != nullptr && kind_of(text) == NodeKind::text
                   ? std::string(text_of(text))
                   : printed_form(text);
    message += " (" + describe_status(fossil_status) +
               "); run tagspan inside a Fossil checkout where "
               "\"fossil json timeline checkin\" works";
    throw Failure(message);
  }
  if (!is_there(payload)) {
    throw Failure(
        "fossil's answer has no \"payload\"; check that the fossil on PATH "
        "is the Fossil version-control client, built with JSON support");
  }
  if (!is_there(timeline)) {
    throw Failure(
        "fossil's answer has no \"timeline\" in its \"payload\"; check that "
        "the fossil on PATH is the Fossil version-control client");
  }
  throw Failure("the \"timeline\" in fossil's answer is not a list but " +
                printed_form(timeline));
}

Timeline fetch_timeline(std::span<const std::string_view> checkin_members) {
  detail::FossilPipe pipe;
  ConvertOptions options;
  options.checkin_members = checkin_members;
  AlistReader reader(options);
  std::string error;
  try {
    pipe.feed_answer(reader);
  } catch (const Failure& failure) {
    error = failure.what();
  }
  int status = pipe.close();
  // A failed read says more than the silence it may have left behind.
  if (!error.empty()) throw Failure(error);
  if (!reader.saw_text()) {
    std::string message =
        "fossil printed no JSON (" + describe_status(status) + "); ";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      message +=
          "the shell could not run fossil: install it (apt-get install "
          "fossil) or add it to PATH";
    } else {
      message +=
          "check that fossil is installed and on PATH and that this "
          "directory is inside a Fossil checkout";
    }
    throw Failure(message);
  }
  Timeline result;
  try {
    result.document = reader.finish();
  } catch (const Failure& failure) {
    // An answer that ends too soon is most often a fossil that died.
    throw Failure(std::string(failure.what()) + " (" + describe_status(status) +
                  ")");
  }
  result.checkins = timeline_of(result.document, status);
  return result;
}

}  // namespace tagspan
