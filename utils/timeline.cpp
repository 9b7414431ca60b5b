// The timeline source: fetching it, fossil's errors and their hints.
#include "timeline.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "port/port.hpp"
#include "report.hpp"
#include "timeline/builder.hpp"
#include "timeline/fossil_pipe.hpp"
#include "timeline/reader.hpp"
#include "timeline/sql_rows.hpp"

namespace tagspan {

namespace {

// How fossil ended: "it exited with status 1", and the like.
std::string describe_status(port::ExitStatus status) {
  switch (status.kind) {
    case port::ExitStatus::Kind::exited:
      return "it exited with status " + std::to_string(status.code);
    case port::ExitStatus::Kind::killed:
      return "it was killed by signal " + std::to_string(status.code) + " (" +
             port::signal_name(status.code) + ")";
    case port::ExitStatus::Kind::crashed: {
      char code[16];
      (void)std::snprintf(code, sizeof code, "0x%08X",
                          static_cast<unsigned>(status.code));
      std::string name = port::exception_name(status.code);
      return "it crashed with exception " + std::string(code) +
             (name.empty() ? "" : " (" + name + ")");
    }
    case port::ExitStatus::Kind::unknown:
      break;
  }
  return "its exit status is unknown";
}

// Hints that fossil's JSON answer and its words without JSON share.
constexpr char kOutOfMemoryHint[] =
    "fossil ran out of memory: free some memory, or raise the limit on it "
    "(ulimit -v)";
constexpr char kNoDatabaseHint[] =
    "the repository of this checkout is damaged: fossil finds no database in "
    "it; restore it from a backup or a clone";
constexpr char kFossilFailedHint[] =
    "fossil itself failed: most often its disk is full (TMPDIR's too), or it "
    "has no file descriptors (ulimit -n) or memory (ulimit -v) left";

bool is_text(const Node* node) {
  return node != nullptr && kind_of(node) == NodeKind::text;
}

// What fossil said of a failure: its warnings (SQLite's words) and its
// texts, from its JSON answer or from the lines it wrote.
struct FossilWords {
  std::vector<std::string_view> warnings;
  std::vector<std::string_view> texts;

  bool warned(std::string_view what) const {
    return std::ranges::any_of(
        warnings, [what](std::string_view w) { return w.starts_with(what); });
  }
  bool says(std::string_view what) const {
    return std::ranges::any_of(texts, [what](std::string_view t) {
      return t.find(what) != std::string_view::npos;
    });
  }
  // The first text that begins with `what`; empty if none does.
  std::string_view starting(std::string_view what) const {
    auto at = std::ranges::find_if(
        texts, [what](std::string_view t) { return t.starts_with(what); });
    return at == texts.end() ? std::string_view() : *at;
  }
};

// The warnings and the "resultText" of fossil's answer.
FossilWords words_of(const Document& doc) {
  FossilWords words;
  for (const Node* warning : children_of(alist_ref("warnings", doc.root()))) {
    const Node* text = alist_ref("text", warning);
    if (is_text(text)) words.warnings.push_back(text_of(text));
  }
  const Node* text = alist_ref("resultText", doc.root());
  if (is_text(text)) words.texts.push_back(text_of(text));
  return words;
}

// The file that SQLite could not create beside a database in WAL mode, as
// fossil's warnings name it ("open(/r.fossil-wal) - No such file"); empty
// if they name none.
std::string_view wal_file_not_made(const FossilWords& words) {
  for (std::string_view text : words.warnings) {
    if (!text.starts_with("SQLITE_CANTOPEN")) continue;
    std::size_t open = text.find("open(");
    if (open == std::string_view::npos) continue;
    std::string_view file = text.substr(open + 5);
    file = file.substr(0, file.find(") - "));
    if (file.ends_with("-wal") || file.ends_with("-shm")) return file;
  }
  return {};
}

// The hint that fossil's own words give for a failure, whatever its result
// code; empty when they give none.
std::string hint_by_words(const FossilWords& words) {
  // Under a limit on memory fossil calls its repository not valid, too.
  if (words.warned("SQLITE_NOMEM")) return kOutOfMemoryHint;
  // fossil 2.21 and later wait 15 seconds and say FOSSIL-4103, older ones
  // give up at once with FOSSIL-1103; both warn SQLITE_BUSY. A lock met
  // after the answer is told by SQLite's words alone.
  if (words.warned("SQLITE_BUSY") || words.says("database is locked")) {
    return "another process has the repository locked: run tagspan again "
           "when it is done";
  }
  // fossil 2.21 and later call such a file not a valid repository, older
  // ones fail with FOSSIL-1103; both warn SQLITE_NOTADB.
  if (words.warned("SQLITE_NOTADB")) return kNoDatabaseHint;
  // SQLite reads a database in WAL mode only where it can make the -wal
  // and -shm files beside it.
  if (std::string_view file = wal_file_not_made(words); !file.empty()) {
    std::string_view database = file.substr(0, file.size() - 4);
    return "the database " + std::string(database) +
           " is in WAL mode, which SQLite cannot read without making " +
           std::string(file) +
           " beside it: its folder is read-only, or this user may not write "
           "there; make it writable, or take the database out of WAL mode "
           "where it can be written (fossil sql \"PRAGMA "
           "journal_mode=DELETE\")";
  }
  if (!words.starting("cannot find current working directory").empty()) {
    return "the current directory is gone (deleted or moved away): change "
           "to the checkout again and run tagspan there";
  }
  // The checkout names check-ins by row numbers of its own repository.
  if (!words.starting("Unresolved RID values").empty()) {
    return "the checkout does not match its repository file, which another "
           "repository seems to have replaced: put back the repository this "
           "checkout was opened from, or make a new checkout of this one "
           "with fossil open";
  }
  constexpr std::string_view kNoRepository =
      "repository does not exist or is in an unreadable directory: ";
  if (std::string_view text = words.starting(kNoRepository); !text.empty()) {
    return "the repository file of this checkout, " +
           std::string(text.substr(kNoRepository.size())) +
           ", is missing or cannot be read: put it back (from a backup, or "
           "with fossil clone), or make a new checkout of another repository "
           "with fossil open";
  }
  return "";
}

// The hint for fossil's error `code`: by fossil's words first, then by the
// code; empty for no repository (FOSSIL-4102), which has its own message.
std::string error_hint(const Document& doc, std::string_view code) {
  if (std::string hint = hint_by_words(words_of(doc)); !hint.empty()) {
    return hint;
  }
  if (code == "FOSSIL-4103") {
    return "the repository of this checkout is damaged, or locked by "
           "another process: run tagspan again when no other fossil uses it";
  }
  if (code == "FOSSIL-1103") return kFossilFailedHint;
  return code == "FOSSIL-4102" ? ""
                               : "run tagspan inside a Fossil checkout where "
                                 "\"fossil json timeline checkin\" works";
}

// The message for a fossil that found no repository to open, outside a
// checkout or inside one, with its own words, `said`, at the end: they name
// an option that tagspan does not have.
std::string no_repository_message(std::string_view said) {
  // In a checkout, as fossil finds one: a .fslckout or _FOSSIL_ here or in
  // a folder above.
  bool in_checkout = false;
  std::error_code error;
  for (auto dir = std::filesystem::current_path(error); !error && !in_checkout;
       dir = dir.parent_path()) {
    in_checkout = std::filesystem::exists(dir / ".fslckout", error) ||
                  std::filesystem::exists(dir / "_FOSSIL_", error);
    if (!dir.has_relative_path()) break;
  }
  std::string message =
      in_checkout
          ? "fossil could not open the repository of this checkout: another "
            "process may have it locked, or fossil needs " +
                std::string(port::home_variables()) +
                " set; run tagspan again when no other fossil uses it"
          : "not in a Fossil checkout: run tagspan inside one";
  return message + " (fossil said: " + std::string(said) + ")";
}

// The hint for a fossil that printed nothing, by how it ended, whether
// tagspan `heard` its standard error, and the limits on memory in force.
std::string no_json_hint(port::ExitStatus status, bool heard) {
  const std::string limits = port::memory_limits();
  if (status.kind == port::ExitStatus::Kind::exited &&
      (status.code == 127 || status.code == 126)) {
    std::string found = port::find_on_path("fossil");
    std::error_code unknown;
    // The static binary runs on any Linux; apt-get is only Debian's way.
    if (found.empty() &&
        !std::filesystem::exists("/etc/debian_version", unknown)) {
      return "the shell could not find fossil: install it or add it to PATH";
    }
    if (found.empty()) {
      return "the shell could not find fossil: install it (apt-get install "
             "fossil) or add it to PATH";
    }
    return "the shell found fossil (" + found +
           ") but could not start it; see the message before this one" +
           (limits.empty() ? ""
                           : " (the limit on memory in force, " + limits +
                                 ", can be the cause)");
  }
  if (!heard) {
    return "tagspan could not hear what fossil said, which is above, if "
           "anything: no file descriptor was left for its standard error; "
           "raise the limit on open files (ulimit -n) and run tagspan again";
  }
  // Short of memory, fossil may end without a word.
  if (!limits.empty()) {
    return "a limit on memory is in force (" + limits +
           "), which fossil may have run into: raise it and run tagspan "
           "again";
  }
  return "check that fossil works in this directory and was built with JSON "
         "support (\"fossil json version\" prints JSON if it was; a fossil "
         "without it says \"unknown command: json\")";
}

// The hint for a failure of "fossil sql": each line it wrote is read as
// its JSON answer's warnings and text would be, then as SQLite's words;
// empty for no repository, which has its own message.
std::string repository_hint(std::string_view said) {
  FossilWords words;
  for (std::string_view rest = said; !rest.empty();) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    words.warnings.push_back(line);
    words.texts.push_back(line);
  }
  if (std::string hint = hint_by_words(words); !hint.empty()) return hint;
  if (words.says("out of memory")) return kOutOfMemoryHint;
  if (words.says("not a database")) return kNoDatabaseHint;
  // A full disk, TMPDIR's too, which the JSON way's result code tells.
  if (words.says("disk is full")) return kFossilFailedHint;
  if (words.says("malformed")) {
    return "the repository of this checkout is damaged: restore it from a "
           "backup or a clone";
  }
  if (words.says("--repository") || words.says("not within an open check")) {
    return "";
  }
  // A fossil too old or too strange for the query.
  if (words.says("no such table") || words.says("no such column") ||
      words.says("no such function") || words.says("syntax error")) {
    return "this fossil has no JSON support and its repository is not as "
           "tagspan reads it; use a fossil built with JSON support "
           "(./configure --json)";
  }
  return "check that \"fossil sql --readonly\" works in this directory, or "
         "use a fossil built with JSON support (./configure --json)";
}

// The line of what fossil said that tells what failed: its last, unless
// that ends SQLite's quote of the query, whose caret line points into it
// ("  ^--- error here") and whose error comes before it ("Error: in
// prepare, no such column: ..."); empty if it said nothing.
std::string_view sqlite_error(std::string_view said) {
  std::string_view last;
  while (!said.empty()) {
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) {
      said.remove_suffix(1);
    }
    std::size_t end = said.rfind('\n');
    std::string_view line =
        end == std::string_view::npos ? said : said.substr(end + 1);
    if (last.empty()) last = line;
    if (!line.starts_with(' ') && !line.starts_with('\t')) return line;
    said.remove_suffix(line.size());
  }
  return last;
}

// How the answer is read: `members` kept of each check-in, and the lines
// fossil printed before it (a warning of fossil 2.12's), its words to the
// user, to standard error in their visible form there.
ConvertOptions options_for(std::span<const std::string_view> members) {
  ConvertOptions options;
  options.checkin_members = members;
  options.fossil_said = [](std::string_view lines) {
    static const TextForm form = text_form_for(port::kStderr);
    write_standard_error(text_in_form(lines, form));
  };
  return options;
}

// The error of fossil's answer `doc`, with its hint; `after` says that it
// came after the whole answer.
[[noreturn]] void fail_with_error(const Document& doc,
                                  port::ExitStatus fossil_status, bool after) {
  const Node* code = alist_ref("resultCode", doc.root());
  const Node* text = alist_ref("resultText", doc.root());
  std::string message = after ? "fossil answered with an error after its "
                                "timeline: "
                              : "fossil answered with an error: ";
  message += is_text(code) ? std::string(text_of(code)) : printed_form(code);
  message += ": ";
  // fossil ends some of its texts with a line feed; the message goes on.
  std::string_view said = text_of(text);
  said = said.substr(0, said.find_last_not_of(" \t\r\n") + 1);
  message += is_text(text) ? std::string(said) : printed_form(text);
  std::string hint = error_hint(doc, text_of(code));
  if (hint.empty()) throw Failure(no_repository_message(said));
  throw Failure(message + " (" + describe_status(fossil_status) + "); " + hint);
}

bool is_error(const std::shared_ptr<const Document>& doc) {
  return doc != nullptr && alist_ref("resultCode", doc->root()) != nullptr;
}

// An answer of more than one document: fossil 2.12 to 2.17 write their
// error twice, and the first says it; fossil 2.17 that finds the repository
// locked once its answer is out writes its error after it.
[[noreturn]] void fail_on_documents(const SeveralDocuments& several,
                                    port::ExitStatus fossil_status) {
  if (is_error(several.first())) {
    (void)timeline_of(*several.first(), fossil_status);
  }
  const Node* timeline =
      alist_ref(detail::kTimelineKey,
                alist_ref(detail::kPayloadKey, several.first()->root()));
  if (timeline != nullptr && kind_of(timeline) == NodeKind::list &&
      is_error(several.second())) {
    fail_with_error(*several.second(), fossil_status, true);
  }
  throw Failure(several.message());
}

// "fossil json timeline checkin -n 0".
std::span<const std::string> timeline_arguments() {
  static const std::array<std::string, 5> arguments = {"json", "timeline",
                                                       "checkin", "-n", "0"};
  return arguments;
}

// How much of what fossil sql says is held, to be quoted if it fails.
constexpr std::size_t kHeldWords = std::size_t{64} * 1024;

// For a fossil without JSON: the same tree, built from the repository's rows.
Timeline fetch_from_repository(std::span<const std::string_view> members) {
  detail::SqlRows rows(options_for(members));
  detail::FossilPipe pipe(detail::sql_timeline_arguments(), false, kHeldWords);
  pipe.feed([&rows](std::string_view bytes) { rows.feed(bytes); });
  rows.end();
  port::ExitStatus status = pipe.close();
  if (!rows.whole()) {
    std::string said = pipe.held_error();
    pipe.drop_held_error();
    std::string_view error_line = sqlite_error(said);
    std::string hint = repository_hint(said);
    if (hint.empty()) throw Failure(no_repository_message(error_line));
    throw Failure(
        "fossil could not read the timeline from the repository" +
        (error_line.empty() ? std::string() : ": " + std::string(error_line)) +
        " (" + describe_status(status) + "); " + hint);
  }
  Timeline result;
  result.document = rows.finish();
  result.checkins = timeline_of(result.document, status);
  return result;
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
  if (alist_ref("resultCode", doc.root()) != nullptr ||
      alist_ref("resultText", doc.root()) != nullptr) {
    fail_with_error(doc, fossil_status, false);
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
  detail::FossilPipe pipe(timeline_arguments(), true);
  AlistReader reader(options_for(checkin_members));
  // A failed read says more than the silence it may have left behind.
  try {
    pipe.feed([&reader](std::string_view bytes) { reader.feed(bytes); });
  } catch (const SeveralDocuments& several) {
    fail_on_documents(several, pipe.close());
  }
  port::ExitStatus status = pipe.close();
  if (!reader.saw_text()) {
    // A fossil without JSON says so and nothing else: the repository is read
    // another way, and its words, which would mislead, are dropped.
    if (status.kind == port::ExitStatus::Kind::exited && status.code == 1 &&
        pipe.held_no_json_reply()) {
      pipe.drop_held_error();
      return fetch_from_repository(checkin_members);
    }
    throw Failure("fossil printed no JSON (" + describe_status(status) + "); " +
                  no_json_hint(status, pipe.hears_error()));
  }
  Timeline result;
  try {
    result.document = reader.finish();
  } catch (const SeveralDocuments& several) {
    fail_on_documents(several, status);
  } catch (const Failure& failure) {
    // An answer that ends too soon is most often a fossil that died.
    throw Failure(failure.message() + " (" + describe_status(status) + ")");
  }
  result.checkins = timeline_of(result.document, status);
  return result;
}

}  // namespace tagspan
