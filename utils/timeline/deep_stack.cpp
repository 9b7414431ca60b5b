// The stack the JSON parser runs on: mapping it and switching to and from it.
#include "timeline/deep_stack.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "timeline.hpp"

#ifdef TAGSPAN_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace tagspan::detail {

namespace {

[[noreturn]] void cannot_set_up(const char* what, int error) {
  throw Failure(std::string("cannot set up the JSON reader's stack (") + what +
                "): " + std::strerror(error));
}

}  // namespace

DeepStack::DeepStack() {
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) cannot_set_up("sysconf", errno != 0 ? errno : EINVAL);
  // Under a limit on address space, settle for a smaller stack and a lower
  // depth limit.
  void* base = MAP_FAILED;
  for (size_ = kLargest; size_ >= kSmallest && base == MAP_FAILED; size_ /= 2) {
    base = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  }
  if (base == MAP_FAILED) throw std::bad_alloc();
  size_ *= 2;  // undo the last halving
  base_ = static_cast<char*>(base);
  auto guard = static_cast<std::size_t>(page);
  usable_ = size_ - guard;
  // A guard page, so that running off the end faults instead of writing.
  if (mprotect(base_, guard, PROT_NONE) != 0 || getcontext(&callee_) != 0) {
    int error = errno;
    munmap(base_, size_);
    cannot_set_up("mprotect or getcontext", error);
  }
  callee_.uc_stack.ss_sp = base_;
  callee_.uc_stack.ss_size = size_;
  callee_.uc_link = nullptr;
  auto self = reinterpret_cast<std::uintptr_t>(this);
  makecontext(&callee_, reinterpret_cast<void (*)()>(&DeepStack::entry), 2,
              static_cast<unsigned>(self >> 32),
              static_cast<unsigned>(self & 0xffffffffu));
}

DeepStack::~DeepStack() {
  if (started_) {
    leaving_ = true;
    (void)switch_in();
  }
  munmap(base_, size_);
}

// makecontext passes only ints, so the object comes in two halves.
void DeepStack::entry(unsigned high, unsigned low) {
  auto* self =
      reinterpret_cast<DeepStack*>(  // NOLINT(performance-no-int-to-ptr)
          (static_cast<std::uintptr_t>(high) << 32) | low);
  self->arrived();
  self->started_ = true;
  while (!self->leaving_) {
    try {
      self->job_(self->job_arg_);
    } catch (...) {
      self->error_ = std::current_exception();
    }
    self->switch_out(false);
  }
  self->switch_out(true);
}

void DeepStack::stack_failed(int error) {
  cannot_set_up("swapcontext", error);
}

int DeepStack::switch_in() {
#ifdef TAGSPAN_ASAN
  __sanitizer_start_switch_fiber(&fake_stack_, base_, size_);
#endif
  int error = swapcontext(&caller_, &callee_) == 0 ? 0 : errno;
#ifdef TAGSPAN_ASAN
  __sanitizer_finish_switch_fiber(fake_stack_, nullptr, nullptr);
#endif
  return error;
}

void DeepStack::switch_out(bool last) {
#ifdef TAGSPAN_ASAN
  // A null save slot tells the sanitizer this stack is left for good.
  __sanitizer_start_switch_fiber(last ? nullptr : &callee_fake_stack_,
                                 caller_bottom_, caller_size_);
#endif
  // Going back cannot fail once coming here worked; if it did, there is
  // no caller left to tell.
  if (swapcontext(&callee_, &caller_) != 0 || last) std::abort();
  arrived();
}

void DeepStack::arrived() {
#ifdef TAGSPAN_ASAN
  __sanitizer_finish_switch_fiber(callee_fake_stack_, &caller_bottom_,
                                  &caller_size_);
#endif
}

}  // namespace tagspan::detail
