// One connection to the PulseAudio server (PULSE_SERVER or the session's default) with its own
// threaded main loop. Every call into libpulse with this context must hold the loop's lock
// (`Lock`); callbacks run on the loop's thread with the lock held. Owned by one object. Connecting
// and every wait on an operation give up after kPulseAnswerLimit, so a server that hangs never holds
// its caller for longer.
#pragma once

#include <pulse/pulseaudio.h>

#include <expected>
#include <memory>
#include <string>

namespace fw::native::mic {

inline constexpr int kPulseAnswerLimitSeconds = 3;
inline constexpr const char* kPulseNoAnswer = "PulseAudio did not answer within 3 s";

class PulseConnection {
 public:
  // Connects and waits until the context is ready or has failed, at most kPulseAnswerLimitSeconds.
  // Errors "connect to PulseAudio: <cause>", "connect to PulseAudio: PulseAudio did not answer within 3 s".
  static std::expected<std::unique_ptr<PulseConnection>, std::string> open(const char* client_name);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // Runs `operation` to completion (lock held by the caller); false when it could not start or the
  // server gave no answer within the limit (the operation is then cancelled).
  bool wait_for(pa_operation* operation);
  // Waits (lock held) until `done()` holds or the limit passes; false on the limit. `done` is checked
  // after every signal of the loop.
  template <class Done>
  bool wait_until(Done done) {
    Deadline deadline(*this);
    while (!done()) {
      if (deadline.passed()) return false;
      pa_threaded_mainloop_wait(loop_);
    }
    return true;
  }

  class Lock {
   public:
    explicit Lock(const PulseConnection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

 private:
  // A timer on the loop that signals it when the limit passes (lock held while it exists).
  class Deadline {
   public:
    explicit Deadline(PulseConnection& c);
    ~Deadline();
    bool passed() const { return passed_; }

   private:
    static void fire(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);
    PulseConnection& c_;
    pa_time_event* event_ = nullptr;
    bool passed_ = false;
  };

  PulseConnection() = default;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace fw::native::mic
