// Running fossil and reading its answer as it streams in.
#include "timeline/fossil_pipe.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "report.hpp"

namespace tagspan::detail {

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

FossilPipe::FossilPipe(std::span<const std::string> arguments,
                       bool hold_no_json_reply, std::size_t held_bytes)
    : hold_no_json_reply_(hold_no_json_reply),
      held_bytes_(held_bytes),
      holding_(hold_no_json_reply || held_bytes > 0) {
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
  if (!holding_) {
    write_standard_error(bytes);
    return;
  }
  held_error_ += bytes;
  if (hold_no_json_reply_) {
    // The lines before the reply are passed on; so is all once it is not.
    std::string_view held = held_error_;
    std::size_t start = 0;
    while (start < held.size() &&
           no_json_reply(held.substr(start)) == NoJsonReply::none) {
      std::size_t end = held.find('\n', start);
      start = end == std::string_view::npos ? held.size() : end + 1;
    }
    write_standard_error(held.substr(0, start));
    held_error_.erase(0, start);
    return;
  }
  if (held_error_.size() > held_bytes_) {
    holding_ = false;
    write_standard_error(held_error_);
    held_error_.clear();
  }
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
    if (chunk.from == port::Stream::out) {
      sink(bytes);
      // The pipe was nearly empty: fossil writes 4 KiB at a time, and
      // reading each as it comes costs fossil more than the wait does.
      if (chunk.size < kShortRead) port::let_pipe_fill();
    } else {
      pass_on_error(bytes);
    }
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
