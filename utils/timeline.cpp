// The timeline source: what a run asks of this module, and the wording of
// fossil's exit status.
#include "timeline.hpp"

#include <string>
#include <string_view>

#include "port/port.hpp"
#include "timeline/answer_shape.hpp"
#include "timeline/fossil_pipe.hpp"
#include "timeline/reader.hpp"
#include "timeline/sql_rows.hpp"

namespace tagspan {

namespace {

std::string describe_status(port::ExitStatus status) {
  switch (status.kind) {
    case port::ExitStatus::Kind::exited:
      return "it exited with status " + std::to_string(status.code);
    case port::ExitStatus::Kind::killed:
      return "it was killed by signal " + std::to_string(status.code) + " (" +
             port::signal_name(status.code) + ")";
    case port::ExitStatus::Kind::unknown:
      break;
  }
  return "its exit status is unknown";
}

// The hint for a fossil that printed nothing, by how it ended.
std::string no_json_hint(port::ExitStatus status) {
  if (status.kind == port::ExitStatus::Kind::exited &&
      (status.code == 127 || status.code == 126)) {
    std::string found = port::find_on_path("fossil");
    if (found.empty()) {
      return "the shell could not find fossil: install it (apt-get install "
             "fossil) or add it to PATH";
    }
    return "the shell found fossil (" + found +
           ") but could not start it; see the message before this one (a "
           "limit on memory, ulimit -v, can be the cause)";
  }
  return "check that fossil works in this directory and was built with JSON "
         "support (\"fossil json version\" prints JSON if it was; a fossil "
         "without it says \"unknown command: json\")";
}

// Whether a warning of fossil's answer begins with `what`.
bool warned(const Document& doc, std::string_view what) {
  for (const Node* warning : children_of(alist_ref("warnings", doc.root()))) {
    const Node* text = alist_ref("text", warning);
    if (text != nullptr && kind_of(text) == NodeKind::text &&
        text_of(text).starts_with(what)) {
      return true;
    }
  }
  return false;
}

// The hint for fossil's error `code`: what its result codes mean.
std::string error_hint(const Document& doc, std::string_view code) {
  // Under a limit on memory fossil calls its repository not valid, too.
  if (warned(doc, "SQLITE_NOMEM")) {
    return "fossil ran out of memory: free some memory, or raise the limit "
           "on it (ulimit -v)";
  }
  // fossil 2.21 and later wait 15 seconds and say FOSSIL-4103, older ones
  // give up at once with FOSSIL-1103; both warn SQLITE_BUSY.
  if (warned(doc, "SQLITE_BUSY")) {
    return "another process has the repository locked: run tagspan again "
           "when it is done";
  }
  // fossil 2.21 and later call such a file not a valid repository, older
  // ones fail with FOSSIL-1103; both warn SQLITE_NOTADB.
  if (warned(doc, "SQLITE_NOTADB")) {
    return "the repository of this checkout is damaged: fossil finds no "
           "database in it; restore it from a backup or a clone";
  }
  if (code == "FOSSIL-4102") {
    // Outside a checkout, and inside one with neither set.
    return "run tagspan inside a Fossil checkout, with HOME or FOSSIL_HOME "
           "set: without them fossil finds no repository even there";
  }
  if (code == "FOSSIL-4103") {
    return "the repository of this checkout is damaged, or locked by "
           "another process: run tagspan again when no other fossil uses it";
  }
  if (code == "FOSSIL-1103") {
    return "fossil itself failed: most often its disk is full (TMPDIR's "
           "too), or it has no file descriptors (ulimit -n) or memory "
           "(ulimit -v) left";
  }
  return "run tagspan inside a Fossil checkout where \"fossil json timeline "
         "checkin\" works";
}

// Lines fossil printed before its JSON (a warning of fossil 2.12's) are its
// words to the user: they go where its other messages go, as they are.
void pass_on(std::string_view lines) {
  int error = 0;
  (void)port::write_all(port::kStderr, lines, &error);
}

}  // namespace

const Node* timeline_of(const Document& doc, port::ExitStatus fossil_status) {
  const Node* payload = alist_ref(detail::kPayloadKey, doc.root());
  const Node* timeline = alist_ref(detail::kTimelineKey, payload);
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
    message += " (" + describe_status(fossil_status) + "); ";
    message += error_hint(doc, code != nullptr ? text_of(code) : "");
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

namespace {

// What a fossil built without JSON writes to standard error for "fossil
// json ...", with status 1, run as "fossil" (the shell execs it so).
constexpr std::string_view kNoJsonCommand =
    "fossil: unknown command: json\n"
    "fossil: use \"help\" for more information\n";
constexpr std::string_view kNoJsonWords[] = {kNoJsonCommand};

// How much of what fossil says while it reads the repository is held, to
// be quoted if it fails there; more than that is passed on as it comes.
constexpr std::size_t kHeldWords = std::size_t{64} * 1024;

// The hint for a failure of "fossil sql", by fossil's words for it.
std::string repository_hint(std::string_view said) {
  auto says = [said](std::string_view what) {
    return said.find(what) != std::string_view::npos;
  };
  if (says("out of memory")) {
    return "fossil ran out of memory: free some memory, or raise the limit "
           "on it (ulimit -v)";
  }
  if (says("database is locked")) {
    return "another process has the repository locked: run tagspan again "
           "when it is done";
  }
  if (says("not a database")) {
    return "the repository of this checkout is damaged: fossil finds no "
           "database in it; restore it from a backup or a clone";
  }
  if (says("malformed")) {
    return "the repository of this checkout is damaged: restore it from a "
           "backup or a clone";
  }
  if (says("--repository") || says("not within an open check")) {
    return "run tagspan inside a Fossil checkout, with HOME or FOSSIL_HOME "
           "set: without them fossil finds no repository even there";
  }
  if (says("no such table") || says("no such column") ||
      says("no such function") || says("error")) {
    return "this fossil has no JSON support and its repository is not as "
           "tagspan reads it; use a fossil built with JSON support "
           "(./configure --json)";
  }
  return "check that \"fossil sql --readonly\" works in this directory, or "
         "use a fossil built with JSON support (./configure --json)";
}

// The timeline from the repository itself, for a fossil without JSON: the
// same document as fossil's JSON timeline, read the same way.
Timeline fetch_from_repository(std::span<const std::string_view> members) {
  ConvertOptions options;
  options.checkin_members = members;
  options.fossil_said = pass_on;
  AlistReader reader(options);
  detail::SqlRows rows;
  detail::FossilPipe pipe(detail::sql_timeline_arguments(), {}, kHeldWords);
  std::string json;
  std::string error;
  try {
    pipe.feed([&](std::string_view bytes) {
      json.clear();
      rows.feed(bytes, json);
      reader.feed(json);
    });
  } catch (const Failure& failure) {
    error = failure.message();
  }
  port::ExitStatus status = pipe.close();
  if (!error.empty()) throw Failure(error);
  if (!rows.whole()) {
    // fossil's last line says what failed, as its JSON answer's text would;
    // the lines before it are SQLite's, which its JSON answer keeps as
    // warnings: they are read for the hint.
    std::string said = pipe.held_error();
    pipe.drop_held_error();
    std::string_view last = said;
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) {
      last.remove_suffix(1);
    }
    if (std::size_t end = last.rfind('\n'); end != std::string_view::npos) {
      last.remove_prefix(end + 1);
    }
    throw Failure("fossil could not read the timeline from the repository" +
                  (last.empty() ? std::string() : ": " + std::string(last)) +
                  " (" + describe_status(status) + "); " +
                  repository_hint(said));
  }
  Timeline result;
  result.document = reader.finish();
  result.checkins = timeline_of(result.document, status);
  return result;
}

}  // namespace

Timeline fetch_timeline(std::span<const std::string_view> checkin_members) {
  detail::FossilPipe pipe(detail::timeline_arguments(), kNoJsonWords);
  ConvertOptions options;
  options.checkin_members = checkin_members;
  options.fossil_said = pass_on;
  AlistReader reader(options);
  std::string error;
  std::shared_ptr<const Document> first;
  try {
    pipe.feed_answer(reader);
  } catch (const SeveralDocuments& several) {
    error = several.message();
    first = several.first();
  } catch (const Failure& failure) {
    error = failure.message();
  }
  port::ExitStatus status = pipe.close();
  // A fossil without JSON says so and nothing else: the repository is read
  // another way, and its words, which would mislead, are dropped.
  if (error.empty() && !reader.saw_text() &&
      status.kind == port::ExitStatus::Kind::exited && status.code == 1 &&
      pipe.held_error() == kNoJsonCommand) {
    pipe.drop_held_error();
    return fetch_from_repository(checkin_members);
  }
  // fossil 2.12 to 2.17 write their error twice: the first says it.
  if (first != nullptr && alist_ref("resultCode", first->root()) != nullptr) {
    (void)timeline_of(*first, status);
  }
  // A failed read says more than the silence it may have left behind.
  if (!error.empty()) throw Failure(error);
  if (!reader.saw_text()) {
    throw Failure("fossil printed no JSON (" + describe_status(status) + "); " +
                  no_json_hint(status));
  }
  Timeline result;
  try {
    result.document = reader.finish();
  } catch (const Failure& failure) {
    // An answer that ends too soon is most often a fossil that died.
    throw Failure(failure.message() + " (" + describe_status(status) + ")");
  }
  result.checkins = timeline_of(result.document, status);
  return result;
}

}  // namespace tagspan
