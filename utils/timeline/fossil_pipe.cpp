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

namespace {

bool prefix_of_any(std::string_view bytes,
                   std::span<const std::string_view> texts) {
  for (std::string_view text : texts) {
    if (text.starts_with(bytes)) return true;
  }
  return false;
}

}  // namespace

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
                       std::span<const std::string_view> held,
                       std::size_t held_bytes)
    : held_(held),
      held_bytes_(held_bytes),
      holding_(!held.empty() || held_bytes > 0) {
  (void)std::fflush(nullptr);
  int error = 0;
  if (!port::start_fossil(arguments, cgi_variable, &child_, &error)) {
    // What the system could not give is memory: the out-of-memory line.
    if (error == ENOMEM) throw std::bad_alloc();
    throw Failure(port::start_failure(error));
  }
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
  if (held_error_.size() > held_bytes_ && !prefix_of_any(held_error_, held_)) {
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
