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

std::expected<std::unique_ptr<PulseConnection>, std::string> PulseConnection::open(const char* client_name) {
  std::unique_ptr<PulseConnection> c(new PulseConnection());
  c->loop_ = pa_threaded_mainloop_new();
  if (c->loop_ == nullptr) return std::unexpected("connect to PulseAudio: no main loop");
  c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), client_name);
  if (c->context_ == nullptr) return std::unexpected("connect to PulseAudio: no context");
  pa_context_set_state_callback(c->context_, on_context_state, c->loop_);
  if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(std::string("connect to PulseAudio: ") + pa_strerror(pa_context_errno(c->context_)));
  }
  if (pa_threaded_mainloop_start(c->loop_) < 0) return std::unexpected("connect to PulseAudio: main loop did not start");
  Lock lock(*c);
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(c->context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      return std::unexpected(std::string("connect to PulseAudio: ") + pa_strerror(pa_context_errno(c->context_)));
    }
    pa_threaded_mainloop_wait(c->loop_);
  }
  return c;
}

bool PulseConnection::wait_for(pa_operation* operation) {
  if (operation == nullptr) return false;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
  pa_operation_unref(operation);
  return true;
}

PulseConnection::~PulseConnection() {
  if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

}  // namespace fw::native::mic
