// Running fossil and reading its answer as it streams in.
#include "timeline/fossil_pipe.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "failure.hpp"
#include "report.hpp"

namespace tagspan::detail {

namespace {

// A read shorter than this found the pipe nearly empty: fossil writes 4 KiB
// at a time, and each write that finds the reader waiting wakes it, at
// fossil's cost, so the next read waits a moment for the pipe to fill.
constexpr std::size_t kShortRead = std::size_t{64} * 1024;

// Every fossil from 2.12 to 2.29 runs as CGI with GATEWAY_INTERFACE set (and
// then says "no such file: json"), and takes its JSON command from PATH_INFO
// over its arguments. No other variable of a CGI request changed its answer.
bool cgi_variable(std::string_view name) {
  return name == "GATEWAY_INTERFACE" || name == "PATH_INFO";
}

// How far `text` is the reply of a fossil without JSON (held_no_json_reply);
// `partial`: it may still become that. fossil writes both lines at once, so
// a first line not yet ended becomes it only as fossil named "fossil" writes
// it.
enum class NoJsonReply { none, partial, whole };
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

}  // namespace

FossilPipe::FossilPipe(std::span<const std::string> arguments,
                       bool hold_no_json_reply, std::size_t held_bytes)
    : hold_no_json_reply_(hold_no_json_reply), held_bytes_(held_bytes) {
  int error = 0;
  if (!port::start_fossil(arguments, cgi_variable, &child_, &error)) {
    // What the system could not give is memory: the out-of-memory line.
    if (error == ENOMEM) throw std::bad_alloc();
    throw Failure(port::start_failure(error));
  }
  hears_error_ = child_.err != -1;
}

FossilPipe::~FossilPipe() {
  (void)port::wait_for(child_);
  if (!held_error_.empty()) write_standard_error(held_error_);
}

bool FossilPipe::held_no_json_reply() const {
  return no_json_reply(held_error_) == NoJsonReply::whole;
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
    if (chunk.size < kShortRead) port::let_pipe_fill();
  }
}

}  // namespace tagspan::detail
