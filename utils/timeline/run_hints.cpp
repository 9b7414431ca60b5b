// Hints from where fossil runs: PATH, the checkout, the limits in force.
#include "timeline/run_hints.hpp"

#include <filesystem>
#include <string>
#include <system_error>

namespace tagspan::detail {

namespace {

// Whether the current directory is in a Fossil checkout, found as fossil
// finds one: a .fslckout or _FOSSIL_ here or in a folder above.
bool in_checkout() {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::current_path(error);
  for (; !error; dir = dir.parent_path()) {
    if (std::filesystem::exists(dir / ".fslckout", error) ||
        std::filesystem::exists(dir / "_FOSSIL_", error)) {
      return true;
    }
    if (!dir.has_relative_path()) break;
  }
  return false;
}

}  // namespace

std::string no_json_hint(port::ExitStatus status, bool heard) {
  const std::string limits = port::memory_limits();
  if (status.kind == port::ExitStatus::Kind::exited &&
      (status.code == 127 || status.code == 126)) {
    std::string found = port::find_on_path("fossil");
    if (found.empty()) {
      // The static binary runs on any Linux; apt-get is only Debian's way.
      std::error_code unknown;
      if (!std::filesystem::exists("/etc/debian_version", unknown)) {
        return "the shell could not find fossil: install it or add it to "
               "PATH";
      }
      return "the shell could not find fossil: install it (apt-get install "
             "fossil) or add it to PATH";
    }
    std::string hint = "the shell found fossil (" + found +
                       ") but could not start it; see the message before "
                       "this one";
    if (!limits.empty()) {
      hint +=
          " (the limit on memory in force, " + limits + ", can be the cause)";
    }
    return hint;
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

std::string no_repository_message(std::string_view said) {
  std::string message =
      in_checkout()
          ? "fossil could not open the repository of this checkout: another "
            "process may have it locked, or fossil needs " +
                std::string(port::home_variables()) +
                " set; run tagspan again when no other fossil uses it"
          : "not in a Fossil checkout: run tagspan inside one";
  return message + " (fossil said: " + std::string(said) + ")";
}

}  // namespace tagspan::detail
