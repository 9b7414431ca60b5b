// Running fossil and reading its answer as it streams in.
#include "timeline/fossil_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace tagspan::detail {

FossilPipe::FossilPipe() {
  (void)std::fflush(nullptr);
  pipe_ = popen("fossil json timeline checkin -n 0", "r");
  if (pipe_ == nullptr) {
    throw Failure(std::string("cannot start the shell to run fossil: ") +
                  std::strerror(errno));
  }
  // A larger pipe lets fossil write on while the tree is being built; the
  // default of 64 KiB makes both sides wait on each other a thousand times
  // for a large timeline. Where the system refuses, the default serves.
  (void)fcntl(fileno(pipe_), F_SETPIPE_SZ, kPipeSize);
}

FossilPipe::~FossilPipe() {
  if (pipe_ != nullptr) pclose(pipe_);
}

void FossilPipe::feed_answer(AlistReader& reader) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
  int fd = fileno(pipe_);
  for (;;) {
    ssize_t n = read(fd, buffer.get(), kReadChunk);
    if (n > 0) {
      reader.feed({buffer.get(), static_cast<std::size_t>(n)});
    } else if (n == 0) {
      return;
    } else if (int error = errno; error != EINTR) {
      throw Failure(std::string("cannot read fossil's answer: ") +
                    std::strerror(error));
    }
  }
}

int FossilPipe::close() {
  int status = pclose(pipe_);
  pipe_ = nullptr;
  return status;
}

}  // namespace tagspan::detail
