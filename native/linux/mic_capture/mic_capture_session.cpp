// MicCaptureSession over PulseAudio: a record stream on one source, asking for float32le stereo at
// 48 kHz in 960-frame fragments. Fragments are converted (MicRateConverter), voice-processed when the
// session asks for it (VoiceProcessor, with the default sink's monitor, the system audio, recorded
// beside as the echo reference) and handed to the core's callback on the main-loop thread. Create,
// start, stop and destroy run on the caller's thread.
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mic_capture.h"
#include "mic_capture/mic_rate_converter.h"
#include "mic_capture/pulse_connection.h"
#include "mic_capture/voice_processor.h"

using fw::native::mic::MicRateConverter;
using fw::native::mic::PulseConnection;
using fw::native::mic::VoiceProcessor;

// The exported calls open and close the streams under the loop lock, and the read callbacks use
// the converters, buffers and voice processor on the loop thread with that same lock held. Both
// streams point back at this object through their callbacks, so they must be released before it is
// deleted.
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
  // Voice processing: null when not asked for or not available. Capture thread only once started.
  std::unique_ptr<VoiceProcessor> voice;
  std::vector<float> processed;
  pa_stream* far_stream = nullptr;          // the echo reference; guarded by the loop lock
  std::unique_ptr<MicRateConverter> far_converter;
  std::vector<float> far_converted;
};

namespace {

// At 48 kHz, 960 frames are 20 ms of sound.
constexpr std::uint32_t kFragmentFrames = 960;
// The system audio, as the recording records it by default.
constexpr const char* kFarEndSource = "@DEFAULT_MONITOR@";

// Lives on the stack of mic_capture_create and is filled on the loop thread. `found` stays false
// when the server knows no such source; `index` serves the log line.
struct SourceLookup {
  pa_threaded_mainloop* loop;
  bool found = false;
  std::uint32_t index = 0;
};

// libpulse calls this with eol 0 for a source it found, then once more with a non-zero eol,
// negative on an error such as an unknown name. That last call carries no info and wakes the
// waiter.
void on_source_info(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* lookup = static_cast<SourceLookup*>(userdata);
  if (eol == 0 && info != nullptr) {
    lookup->found = true;
    lookup->index = info->index;
  }
  if (eol != 0) pa_threaded_mainloop_signal(lookup->loop, 0);
}

// The clock behind the host_ns stamps. It does not jump when the wall time is set.
std::uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

// Wakes the wait in open_record_stream on the states that settle a connection attempt; the states
// in between leave it asleep.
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

// Gives 0 for a null stream, for a stream without timing data yet and for a negative latency, so
// that the caller can add up two latencies without checks.
std::uint64_t latency_us(pa_stream* stream) {
  pa_usec_t latency = 0;
  int negative = 0;
  if (stream == nullptr || pa_stream_get_latency(stream, &latency, &negative) != 0 || negative) return 0;
  return latency;
}

// Capture thread, loop lock held.
void on_stream_read(pa_stream* stream, size_t, void* userdata) {
  auto* session = static_cast<MicCaptureSession*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &bytes) < 0) return;
    if (bytes == 0) return;  // nothing buffered after all
    // A fragment may arrive after the stream is ready but before mic_capture_start has made the
    // converter; it is then skipped and dropped below.
    if (data != nullptr && session->callback != nullptr && session->converter) {
      std::uint64_t host_ns = 0;
      pa_usec_t latency = 0;
      int negative = 0;
      // The stamp is the present time less the stream's latency: 20,000 µs of latency moves it
      // back by 20,000,000 ns. It stays 0, meaning no known time, when the latency cannot be read.
      if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
        const std::uint64_t now = monotonic_ns();
        const std::uint64_t back = negative ? 0 : latency * 1000ULL;
        host_ns = now > back ? now - back : 0;
      }
      session->converted.clear();
      const auto* floats = static_cast<const float*>(data);
      std::size_t frames =
          session->converter->convert(std::span<const float>(floats, bytes / sizeof(float)), session->converted);
      const float* out = session->converted.data();
      if (session->voice) {
        // The frames that wait inside the processor came before this fragment.
        const std::uint64_t waiting_ns = session->voice->pending_frames() * 1'000'000'000ULL / 48000;
        // With 480 frames waiting, 480 × 1,000,000,000 / 48,000 = 10,000,000 ns are taken off. A
        // stamp of 0 is left alone, since it stands for an unknown time.
        if (host_ns != 0) host_ns = host_ns > waiting_ns ? host_ns - waiting_ns : 0;
        // The delay is the microphone's latency plus the echo reference's, in milliseconds: 20,000
        // µs and 10,000 µs give 30. A missing reference stream adds 0.
        session->voice->set_stream_delay_ms(
            static_cast<int>((latency_us(stream) + latency_us(session->far_stream)) / 1000));
        session->processed.clear();
        // The span counts floats, two for a stereo frame. The frame count is replaced by the one
        // process returns, because frames can wait inside the processor.
        frames = session->voice->process(std::span<const float>(session->converted.data(), frames * 2),
                                         session->processed);
        // Read after process, which may grow the vector and so move its data.
        out = session->processed.data();
      }
      // Runs with the loop lock held, so a stop on another thread waits until it returns. The
      // samples lie in the session's own buffers, which the next fragment overwrites, and the
      // frame count may be 0.
      session->callback(out, frames, host_ns, session->callback_context);
    }
    pa_stream_drop(stream);  // also drops a hole (data == NULL)
  }
}

// Capture thread, loop lock held: the far end's samples become the echo reference.
void on_far_end_read(pa_stream* stream, size_t, void* userdata) {
  auto* session = static_cast<MicCaptureSession*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &bytes) < 0) return;
    if (bytes == 0) return;
    // Both read callbacks run on the one loop thread, so they never use the voice processor at the
    // same time. Fragments that come before far_converter is made are dropped.
    if (data != nullptr && session->voice && session->far_converter) {
      session->far_converted.clear();
      const auto* floats = static_cast<const float*>(data);
      // The returned count is not needed: far_converted was just cleared and holds this fragment's
      // frames alone.
      session->far_converter->convert(std::span<const float>(floats, bytes / sizeof(float)), session->far_converted);
      session->voice->push_far_end(session->far_converted);
    }
    pa_stream_drop(stream);
  }
}

// Loop lock held. Disconnects and releases the stream; no callback runs afterwards.
void release_stream(pa_stream*& stream) {
  if (stream == nullptr) return;
  // The callbacks are detached first because disconnecting changes the stream's state, which would
  // otherwise call on_stream_state.
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  // The parameter is a reference, so this clears the session's own pointer: a second release does
  // nothing, and mic_capture_start can open a new stream.
  stream = nullptr;
}

// Loop lock held. Either stream may be null.
void close_stream(MicCaptureSession* session) {
  release_stream(session->far_stream);
  release_stream(session->stream);
}

// Loop lock held. Records `source` as float32le stereo at 48 kHz in 10 ms fragments; null with
// `cause` set when it does not become ready.
pa_stream* open_record_stream(MicCaptureSession* session, const char* name, const char* source,
                              std::uint32_t fragment_frames, pa_stream_request_cb_t on_read, std::string& cause) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, fw::native::mic::kOutputRate, 2};
  pa_stream* stream = pa_stream_new(session->pulse->context(), name, &spec, nullptr);
  if (stream == nullptr) {
    cause = pa_strerror(pa_context_errno(session->pulse->context()));
    return nullptr;
  }
  pa_stream_set_state_callback(stream, on_stream_state, session);
  pa_stream_set_read_callback(stream, on_read, session);
  pa_buffer_attr attr{};
  // The value -1 leaves a field to the server. Of these four, only maxlength applies to recording;
  // the other three concern playback.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  // The size is in bytes: 960 frames × 2 channels × 4 bytes = 7,680.
  attr.fragsize = fragment_frames * 2 * sizeof(float);
  // ADJUST_LATENCY has the server fit the device's latency to fragsize. The two timing flags keep
  // the data fresh that pa_stream_get_latency works from.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                    PA_STREAM_INTERPOLATE_TIMING);
  if (pa_stream_connect_record(stream, source, &attr, flags) < 0) {
    cause = pa_strerror(pa_context_errno(session->pulse->context()));
    release_stream(stream);
    return nullptr;
  }
  // The wait gives up the loop lock while it sleeps, which lets the loop thread carry the
  // connection forward. For the same reason `on_read` can already run before this function
  // returns.
  const bool settled = session->pulse->wait_until([&] {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  });
  if (!settled || pa_stream_get_state(stream) != PA_STREAM_READY) {
    // When the wait timed out the context holds no matching error, so the fixed text is used
    // instead.
    cause = settled ? pa_strerror(pa_context_errno(session->pulse->context())) : fw::native::mic::kPulseNoAnswer;
    release_stream(stream);
    return nullptr;
  }
  return stream;
}

// Once the lock is held no read callback is under way, and close_stream detaches them, so the
// session's callback is not called after this returns. The connection and the voice processor
// stay, ready for another start.
void stop_capture(MicCaptureSession* session) {
  session->running = false;
  if (!session->pulse) return;
  PulseConnection::Lock lock(*session->pulse);
  close_stream(session);
}

}  // namespace

extern "C" {

// Null means only that memory ran out. A failed connection still gives a session, with the cause
// kept for mic_capture_start to report; an unknown device or a failed voice processor is logged
// and the session goes on without it.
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
      // `lookup` may go out of scope afterwards even if the server never answers, because wait_for
      // cancels the operation at the limit and its callback is then no longer called.
      session->pulse->wait_for(
          pa_context_get_source_info_by_name(session->pulse->context(), device_uid, on_source_info, &lookup));
    }
    // Also taken when there is no connection. The source stays empty, which open_record_stream
    // receives as null, the default source.
    if (!lookup.found) {
      std::fprintf(stderr, "[MicCapture] Unknown mic device UID '%s' — falling back to system default\n", device_uid);
    } else {
      session->source = device_uid;
      std::fprintf(stderr, "[MicCapture] Routed to device UID '%s' (id=%u)\n", device_uid, lookup.index);
    }
  }
  if (voice_processing != 0) {
    auto voice = VoiceProcessor::create();
    if (voice) {
      session->voice = std::move(*voice);
      std::fprintf(stderr, "[MicCapture] Voice processing (AEC + NS + AGC) enabled\n");
    } else {
      std::fprintf(stderr, "[MicCapture] Failed to enable voice processing: %s\n", voice.error().c_str());
    }
  }
  std::fprintf(stderr, "[MicCapture] Input format: %.0f Hz, %u channels (voice processing: %s)\n", 48000.0, 2u,
               voice_processing != 0 ? "on" : "off");
  return session;
}

// Returns 0 when the microphone stream records and -1 otherwise. It can block for the answer limit
// once for the microphone and once more for the echo reference.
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

  // Held until the function returns, except during the waits inside open_record_stream, so the
  // read callbacks never see a half-set converter.
  PulseConnection::Lock lock(*session->pulse);
  std::string cause;
  session->stream = open_record_stream(session, "Framewell microphone",
                                       session->source.empty() ? nullptr : session->source.c_str(), kFragmentFrames,
                                       on_stream_read, cause);
  if (session->stream == nullptr) return fail(cause);
  const pa_sample_spec* actual = pa_stream_get_sample_spec(session->stream);
  // Built from the format the stream really has. A new converter for each start also sets the
  // position in the input back to zero.
  session->converter = std::make_unique<MicRateConverter>(actual->rate, actual->channels);
  if (session->voice) {
    std::string far_cause;
    // The microphone already delivers while this waits, so its first fragments may be processed
    // before there is an echo reference.
    session->far_stream = open_record_stream(session, "Framewell echo reference", kFarEndSource,
                                             static_cast<std::uint32_t>(fw::native::mic::kVoiceFrameFrames),
                                             on_far_end_read, far_cause);
    // Not a failure of the start: the microphone records on, without an echo reference.
    if (session->far_stream == nullptr) {
      std::fprintf(stderr, "[MicCapture] No system audio for echo cancellation: %s\n", far_cause.c_str());
    } else {
      const pa_sample_spec* far = pa_stream_get_sample_spec(session->far_stream);
      session->far_converter = std::make_unique<MicRateConverter>(far->rate, far->channels);
    }
  }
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
  // Deleting the session with a stream still open would leave the callbacks with a dangling
  // pointer, so either sign of a capture stops it first.
  if (session->running || session->stream != nullptr) stop_capture(session);
  std::fprintf(stderr, "[MicCapture] Destroyed\n");
  delete session;
}

}  // extern "C"
