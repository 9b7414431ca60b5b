// Running fossil, reading its answer as it streams in, and the hints from
// where it runs.
#include "timeline/fossil_pipe.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "report.hpp"

namespace tagspan::detail {

std::span<const std::string> timeline_arguments() {
  static const std::array<std::string, 5> arguments = {"json", "timeline",
                                                       "checkin", "-n", "0"};
  return arguments;
}

bool cgi_variable(std::string_view name) {
  // Every fossil from 2.12 to 2.29 runs as CGI with GATEWAY_INTERFACE set
  // (and then says "no such file: json"), and takes its JSON command from
  // PATH_INFO over its arguments. No other variable of a CGI request
  // changed its answer.
  return name == "GATEWAY_INTERFACE" || name == "PATH_INFO";
}

NoJsonReply no_json_reply(std::string_view text) {
  constexpr std::string_view kFirst = ": unknown command: json";
  constexpr std::string_view kSecond = ": use \"help\" for more information";
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) {
    return ("fossil" + std::string(kFirst) + "\r").starts_with(text)
               ? NoJsonReply::partial
               : NoJsonReply::none;
  }
  std::string_view first = text.substr(0, end);
  bool crlf = first.ends_with('\r');
  if (crlf) first.remove_suffix(1);
  if (!first.ends_with(kFirst) || first.size() == kFirst.size()) {
    return NoJsonReply::none;
  }
  std::string second(first.substr(0, first.size() - kFirst.size()));
  second += kSecond;
  second += crlf ? "\r\n" : "\n";
  std::string_view rest = text.substr(end + 1);
  if (rest == second) return NoJsonReply::whole;
  return second.starts_with(rest) ? NoJsonReply::partial : NoJsonReply::none;
}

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

FossilPipe::FossilPipe(std::span<const std::string> arguments,
                       bool hold_no_json_reply, std::size_t held_bytes)
    : hold_no_json_reply_(hold_no_json_reply), held_bytes_(held_bytes) {
  (void)std::fflush(nullptr);
  int error = 0;
  if (!port::start_fossil(arguments, cgi_variable, &child_, &error)) {
    // What the system could not give is memory: the out-of-memory line.
    if (error == ENOMEM) throw std::bad_alloc();
    throw Failure(port::start_failure(error));
  }
  hears_error_ = child_.err != -1;
}

FossilPipe::~FossilPipe() {
  if (!waited_) (void)port::wait_for(child_);
  if (!held_error_.empty()) write_standard_error(held_error_);
}

void FossilPipe::pass_on_error(std::string_view bytes) {
  held_error_ += bytes;
  std::size_t passed = held_error_.size();
  if (hold_no_json_reply_) {
    // The lines before the reply are passed on; so is all once it is not.
    std::string_view held = held_error_;
    passed = 0;
    while (passed < held.size() &&
           no_json_reply(held.substr(passed)) == NoJsonReply::none) {
      std::size_t end = held.find('\n', passed);
      passed = end == std::string_view::npos ? held.size() : end + 1;
    }
  } else if (passed <= held_bytes_) {
    return;
  }
  held_bytes_ = 0;
  write_standard_error(std::string_view(held_error_).substr(0, passed));
  held_error_.erase(0, passed);
}

void FossilPipe::feed(const std::function<void(std::string_view)>& sink) {
  auto buffer = std::unique_ptr<char[]>(new char[kReadChunk]);
  for (;;) {
    port::Chunk chunk = port::read_child(child_, buffer.get(), kReadChunk);
    if (chunk.error != 0) {
      throw Failure(std::string(chunk.from == port::Stream::out
                                    ? "cannot read fossil's answer: "
                                    : "cannot read fossil's standard error: ") +
                    std::strerror(chunk.error));
    }
    if (chunk.ended) return;
    std::string_view bytes(buffer.get(), chunk.size);
    if (chunk.from == port::Stream::err) {
      pass_on_error(bytes);
      continue;
    }
    sink(bytes);
    // fossil writes 4 KiB at a time, and each write that finds the reader
    // waiting wakes it, at fossil's cost.
    if (chunk.size < kShortRead) port::let_pipe_fill();
  }
}

void FossilPipe::feed_answer(AlistReader& reader) {
  feed([&reader](std::string_view bytes) { reader.feed(bytes); });
}

port::ExitStatus FossilPipe::close() {
  waited_ = true;
  return port::wait_for(child_);
}

}  // namespace tagspan::detail
