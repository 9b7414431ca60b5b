// The stack the JSON parser runs on: one of its own, deep enough for any
// nesting the reader accepts, with the sanitizer's fiber bookkeeping.
#ifndef TAGSPAN_TIMELINE_DEEP_STACK_HPP_
#define TAGSPAN_TIMELINE_DEEP_STACK_HPP_

#include <ucontext.h>

#include <cstddef>
#include <exception>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define TAGSPAN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAGSPAN_ASAN 1
#endif
#endif

namespace tagspan::detail {

// basic_parser recurses once per nesting level, so the parser runs on a
// stack of its own, reserved large and committed only as deep as a document
// goes. It is a second stack, not a second thread: run() returns when the
// call on it does. Neither copyable nor movable: the stack's context points
// at the object.
class DeepStack {
 public:
  static constexpr std::size_t kLargest = std::size_t{1} << 30;
  static constexpr std::size_t kSmallest = std::size_t{16} << 20;
  // Far more than basic_parser takes per level, in any build.
  static constexpr std::size_t kBytesPerLevel = 4096;

  // Maps the largest stack the system allows, down to kSmallest; throws
  // std::bad_alloc if not even that can be had, Failure if the stack
  // cannot be set up.
  DeepStack();
  // Leaves the stack for the last time, so that nothing it held stays.
  ~DeepStack();
  DeepStack(const DeepStack&) = delete;
  DeepStack& operator=(const DeepStack&) = delete;

  // How deep a document may nest on this stack.
  std::size_t max_depth() const { return usable_ / kBytesPerLevel; }

  // Calls `job` on the deep stack; its exception, if any, is rethrown here.
  template <typename Job>
  void run(Job& job) {
    job_ = [](void* j) { (*static_cast<Job*>(j))(); };
    job_arg_ = &job;
    if (int error = switch_in(); error != 0) stack_failed(error);
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  static void entry(unsigned high, unsigned low);
  [[noreturn]] static void stack_failed(int error);
  // Switches to the deep stack until it switches back; 0, or the errno of
  // a switch that failed.
  int switch_in();
  void switch_out(bool last);
  void arrived();

  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t usable_ = 0;  // below the guard page
  ucontext_t caller_{};
  ucontext_t callee_{};
  void (*job_)(void*) = nullptr;
  void* job_arg_ = nullptr;
  std::exception_ptr error_;
  bool started_ = false;  // the stack has been entered and waits in entry
  bool leaving_ = false;  // the next switch in is the last
#ifdef TAGSPAN_ASAN
  // The sanitizer's view of the two stacks.
  void* fake_stack_ = nullptr;
  void* callee_fake_stack_ = nullptr;
  const void* caller_bottom_ = nullptr;
  std::size_t caller_size_ = 0;
#endif
};

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_DEEP_STACK_HPP_
