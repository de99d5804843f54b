// MicCaptureSession over PulseAudio: a record stream on one source, asking for float32le stereo at
// 48 kHz in 960-frame fragments. Fragments are converted (MicRateConverter) and handed to the core's
// callback on the main-loop thread. Create, start, stop and destroy run on the caller's thread.
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mic_capture.h"
#include "mic_capture/mic_rate_converter.h"
#include "mic_capture/pulse_connection.h"

using fw::native::mic::MicRateConverter;
using fw::native::mic::PulseConnection;

struct MicCaptureSession {
  MicSampleCallback callback = nullptr;
  void* callback_context = nullptr;
  bool running = false;                     // written and read only by the exported calls
  std::unique_ptr<PulseConnection> pulse;   // null when the server could not be reached
  std::string connect_error;                // why `pulse` is null
  std::string source;                       // empty: the default source
  pa_stream* stream = nullptr;              // guarded by the loop lock
  std::unique_ptr<MicRateConverter> converter;  // capture thread only, made when the stream is ready
  std::vector<float> converted;             // capture thread only
};

namespace {

constexpr std::uint32_t kFragmentFrames = 960;

struct SourceLookup {
  pa_threaded_mainloop* loop;
  bool found = false;
  std::uint32_t index = 0;
};

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* lookup = static_cast<SourceLookup*>(userdata);
  if (eol == 0 && info != nullptr) {
    lookup->found = true;
    lookup->index = info->index;
  }
  if (eol != 0) pa_threaded_mainloop_signal(lookup->loop, 0);
}

std::uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

void on_stream_state(pa_stream* stream, void* userdata) {
  auto* session = static_cast<MicCaptureSession*>(userdata);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      pa_threaded_mainloop_signal(session->pulse->loop(), 0);
      break;
    default:
      break;
  }
}

// Capture thread, loop lock held.
void on_stream_read(pa_stream* stream, size_t, void* userdata) {
  auto* session = static_cast<MicCaptureSession*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &bytes) < 0) return;
    if (bytes == 0) return;  // nothing buffered after all
    if (data != nullptr && session->callback != nullptr && session->converter) {
      std::uint64_t host_ns = 0;
      pa_usec_t latency = 0;
      int negative = 0;
      if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
        const std::uint64_t now = monotonic_ns();
        const std::uint64_t back = negative ? 0 : latency * 1000ULL;
        host_ns = now > back ? now - back : 0;
      }
      session->converted.clear();
      const auto* floats = static_cast<const float*>(data);
      const std::size_t frames =
          session->converter->convert(std::span<const float>(floats, bytes / sizeof(float)), session->converted);
      session->callback(session->converted.data(), frames, host_ns, session->callback_context);
    }
    pa_stream_drop(stream);  // also drops a hole (data == NULL)
  }
}

// Loop lock held. Disconnects and releases the stream; no callback runs afterwards.
void close_stream(MicCaptureSession* session) {
  if (session->stream == nullptr) return;
  pa_stream_set_read_callback(session->stream, nullptr, nullptr);
  pa_stream_set_state_callback(session->stream, nullptr, nullptr);
  pa_stream_disconnect(session->stream);
  pa_stream_unref(session->stream);
  session->stream = nullptr;
}

void stop_capture(MicCaptureSession* session) {
  session->running = false;
  if (!session->pulse) return;
  PulseConnection::Lock lock(*session->pulse);
  close_stream(session);
}

}  // namespace

extern "C" {

MicCaptureSession* mic_capture_create(MicSampleCallback callback, void* context, int32_t voice_processing,
                                      const char* device_uid) {
  auto* session = new (std::nothrow) MicCaptureSession();
  if (session == nullptr) return nullptr;
  session->callback = callback;
  session->callback_context = context;
  auto pulse = PulseConnection::open("Framewell microphone");
  if (pulse) {
    session->pulse = std::move(*pulse);
  } else {
    session->connect_error = pulse.error();
  }

  if (device_uid != nullptr && device_uid[0] != '\0') {
    SourceLookup lookup{session->pulse ? session->pulse->loop() : nullptr};
    if (session->pulse) {
      PulseConnection::Lock lock(*session->pulse);
      session->pulse->wait_for(
          pa_context_get_source_info_by_name(session->pulse->context(), device_uid, on_source_info, &lookup));
    }
    if (!lookup.found) {
      std::fprintf(stderr, "[MicCapture] Unknown mic device UID '%s' — falling back to system default\n", device_uid);
    } else {
      session->source = device_uid;
      std::fprintf(stderr, "[MicCapture] Routed to device UID '%s' (id=%u)\n", device_uid, lookup.index);
    }
  }
  if (voice_processing != 0) {
    std::fprintf(stderr, "[MicCapture] Failed to enable voice processing: not supported on this platform\n");
  }
  std::fprintf(stderr, "[MicCapture] Input format: %.0f Hz, %u channels (voice processing: %s)\n", 48000.0, 2u,
               voice_processing != 0 ? "on" : "off");
  return session;
}

int32_t mic_capture_start(MicCaptureSession* session) {
  if (session == nullptr) return -1;
  session->running = true;
  auto fail = [&](const std::string& cause) {
    session->running = false;
    std::fprintf(stderr, "[MicCapture] Failed to start: %s\n", cause.c_str());
    return -1;
  };
  if (!session->pulse) return fail(session->connect_error);
  if (session->stream != nullptr) return fail("already started");

  PulseConnection::Lock lock(*session->pulse);
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, fw::native::mic::kOutputRate, 2};
  session->stream = pa_stream_new(session->pulse->context(), "Framewell microphone", &spec, nullptr);
  if (session->stream == nullptr) return fail(pa_strerror(pa_context_errno(session->pulse->context())));
  pa_stream_set_state_callback(session->stream, on_stream_state, session);
  pa_stream_set_read_callback(session->stream, on_stream_read, session);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = kFragmentFrames * 2 * sizeof(float);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                    PA_STREAM_INTERPOLATE_TIMING);
  if (pa_stream_connect_record(session->stream, session->source.empty() ? nullptr : session->source.c_str(), &attr,
                               flags) < 0) {
    const std::string cause = pa_strerror(pa_context_errno(session->pulse->context()));
    close_stream(session);
    return fail(cause);
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(session->stream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      const std::string cause = pa_strerror(pa_context_errno(session->pulse->context()));
      close_stream(session);
      return fail(cause);
    }
    pa_threaded_mainloop_wait(session->pulse->loop());
  }
  const pa_sample_spec* actual = pa_stream_get_sample_spec(session->stream);
  session->converter = std::make_unique<MicRateConverter>(actual->rate, actual->channels);
  std::fprintf(stderr, "[MicCapture] Started\n");
  return 0;
}

void mic_capture_stop(MicCaptureSession* session) {
  if (session == nullptr) return;
  stop_capture(session);
  std::fprintf(stderr, "[MicCapture] Stopped\n");
}

void mic_capture_destroy(MicCaptureSession* session) {
  if (session == nullptr) return;
  if (session->running || session->stream != nullptr) stop_capture(session);
  std::fprintf(stderr, "[MicCapture] Destroyed\n");
  delete session;
}

}  // extern "C"
