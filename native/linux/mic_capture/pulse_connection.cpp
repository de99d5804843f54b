/*
 * Runs a PulseAudio context on its own loop thread and turns its asynchronous answers into waits
 * with a limit. Callbacks signal the loop, the waiting thread wakes and tests its condition again,
 * and a timer gives the last signal when the server stays silent.
 */
#include "mic_capture/pulse_connection.h"

namespace fw::native::mic {
namespace {

void on_context_state(pa_context* context, void* userdata) {
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
      break;
    default:
      break;
  }
}

}  // namespace

// An early return destroys the half-built connection, which the destructor allows for with its
// null checks.
std::expected<std::unique_ptr<PulseConnection>, std::string> PulseConnection::open(const char* client_name) {
  std::unique_ptr<PulseConnection> c(new PulseConnection());
  c->loop_ = pa_threaded_mainloop_new();
  if (c->loop_ == nullptr) return std::unexpected("connect to PulseAudio: no main loop");
  c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), client_name);
  if (c->context_ == nullptr) return std::unexpected("connect to PulseAudio: no context");
  pa_context_set_state_callback(c->context_, on_context_state, c->loop_);
  // NOAUTOSPAWN: a server that is not running is reported as an error, not started.
  if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(std::string("connect to PulseAudio: ") + pa_strerror(pa_context_errno(c->context_)));
  }
  if (pa_threaded_mainloop_start(c->loop_) < 0) return std::unexpected("connect to PulseAudio: main loop did not start");
  // Declared after `c`, so on the error returns below it unlocks before the destructor stops the
  // loop.
  Lock lock(*c);
  const bool settled = c->wait_until([&] { return pa_context_get_state(c->context_) == PA_CONTEXT_READY ||
                                                  !PA_CONTEXT_IS_GOOD(pa_context_get_state(c->context_)); });
  if (!settled) return std::unexpected(std::string("connect to PulseAudio: ") + kPulseNoAnswer);
  if (pa_context_get_state(c->context_) != PA_CONTEXT_READY) {
    return std::unexpected(std::string("connect to PulseAudio: ") + pa_strerror(pa_context_errno(c->context_)));
  }
  return c;
}

// Created and destroyed with the loop lock held, since it adds a timer to the running loop and
// removes it again.
PulseConnection::Deadline::Deadline(PulseConnection& c) : c_(c) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(c.loop_);
  timeval when{};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, static_cast<pa_usec_t>(kPulseAnswerLimitSeconds) * PA_USEC_PER_SEC);
  event_ = api->time_new(api, &when, &Deadline::fire, this);
}

PulseConnection::Deadline::~Deadline() {
  // Freeing the timer here keeps it from firing into a Deadline that is gone.
  if (event_ != nullptr) pa_threaded_mainloop_get_api(c_.loop_)->time_free(event_);
}

// Loop thread, lock held.
void PulseConnection::Deadline::fire(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* self = static_cast<Deadline*>(userdata);
  // Set before the signal, so the woken wait_until finds it. A condition that holds by then still
  // wins, as it is tested first.
  self->passed_ = true;
  pa_threaded_mainloop_signal(self->c_.loop_, 0);
}

bool PulseConnection::wait_for(pa_operation* operation) {
  if (operation == nullptr) return false;
  const bool done = wait_until([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
  // After the cancel the operation's callback is not called, so its userdata may live on the
  // caller's stack.
  if (!done) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return done;
}

// Stopping the loop joins its thread, so the context can then be taken down without the lock. Must
// not run on the loop thread or with the lock held.
PulseConnection::~PulseConnection() {
  if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
  if (context_ != nullptr) {
    // Detached first, so that the disconnect does not signal through on_context_state.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

}  // namespace fw::native::mic
