/*
 * Runs a body on a thread made with pthread_create, because std::thread has no way to choose a
 * stack size. A record on the caller's stack carries the name and body to the new thread and the
 * failure flag back. Joining before the function returns is what keeps that record valid while the
 * thread uses it. A pthread step that fails ends the call early with its name and cause.
 */
#include "common/large_stack_thread.h"

#include <pthread.h>

#include <cstring>

#include <fmt/format.h>

#include "common/panic.h"

namespace fw {
namespace {

struct JoinedThread {
  std::string name;
  std::function<void()> body;
  // Written by the new thread and read after pthread_join, which orders the two accesses, so it
  // needs no atomic.
  bool failed = false;
};

void* joined_thread_main(void* raw) {
  auto* thread = static_cast<JoinedThread*>(raw);
  pthread_setname_np(pthread_self(), thread->name.c_str());  // a naming failure is harmless
  // guard stops an exception from leaving the thread's entry function, which would reach
  // std::terminate. Its error text is dropped because the hook has already reported it.
  thread->failed = !guard(thread->name, thread->body).has_value();
  return nullptr;
}

// Owns a pthread attribute object.
class ThreadAttributes {
 public:
  ThreadAttributes() : rc_(pthread_attr_init(&attr_)) {}
  ~ThreadAttributes() {
    if (rc_ == 0) pthread_attr_destroy(&attr_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  int init_result() const { return rc_; }
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_;
  int rc_;
};

}  // namespace

std::expected<JoinedThreadOutcome, std::string> run_on_joined_thread(std::string name,
                                                                     std::size_t stack_bytes,
                                                                     std::function<void()> body) {
  ThreadAttributes attributes;
  // The pthread calls return their error number instead of setting errno, so `rc` goes straight to
  // strerror.
  if (int rc = attributes.init_result(); rc != 0) {
    return std::unexpected(fmt::format("pthread_attr_init: {}", std::strerror(rc)));
  }
  if (int rc = pthread_attr_setstacksize(attributes.get(), stack_bytes); rc != 0) {
    return std::unexpected(fmt::format("pthread_attr_setstacksize: {}", std::strerror(rc)));
  }
  JoinedThread thread{name.substr(0, 15), std::move(body)};
  pthread_t handle;
  if (int rc = pthread_create(&handle, attributes.get(), joined_thread_main, &thread); rc != 0) {
    return std::unexpected(fmt::format("pthread_create: {}", std::strerror(rc)));
  }
  if (int rc = pthread_join(handle, nullptr); rc != 0) {
    return std::unexpected(fmt::format("pthread_join: {}", std::strerror(rc)));
  }
  return thread.failed ? JoinedThreadOutcome::Failed : JoinedThreadOutcome::Finished;
}

}  // namespace fw
