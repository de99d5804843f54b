// One connection to the PulseAudio server (PULSE_SERVER or the session's default) with its own
// threaded main loop. Every call into libpulse with this context must hold the loop's lock
// (`Lock`); callbacks run on the loop's thread with the lock held. Owned by one object.
#pragma once

#include <pulse/pulseaudio.h>

#include <expected>
#include <memory>
#include <string>

namespace fw::native::mic {

class PulseConnection {
 public:
  // Connects and waits until the context is ready or has failed. Error "connect to PulseAudio: <cause>".
  static std::expected<std::unique_ptr<PulseConnection>, std::string> open(const char* client_name);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // Runs `operation` to completion (lock held by the caller); false when it could not start.
  bool wait_for(pa_operation* operation);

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
  PulseConnection() = default;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace fw::native::mic
