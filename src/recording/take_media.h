// What a running take owns besides its samples: the screen stream and its handler's shared cells,
// the system-audio capture, the encoder and WAV writer threads, the extra-area captures, the
// microphone session and the cameras. Kept in the `ActiveRecording` (its `media`) from the start's
// step that stores the take until the stop takes it apart. Move-only parts behind one owner.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encoder/captured_video_sample.h"
#include "encoder/extra_capture.h"
#include "mic_capture/mic_callback.h"
#include "recording/bounded_thread.h"
#include "recording/camera_sessions.h"
#include "screen_capture/capture_stream_output.h"

namespace fw::recording {

// The main capture stream of a take (a display area, or one window).
class VideoStream {
 public:
  virtual ~VideoStream() = default;
  // Stops delivering and drops the handler copy it holds; the error text when stopping failed.
  virtual std::optional<std::string> stop() = 0;
  // Whether `stream` is the native stream behind this one (as reported to the stream-stop hook).
  virtual bool reports_as(const void* stream) const { return stream != nullptr && stream == this; }
};

// Why a take's main stream ended on its own (the display it recorded is gone); set by the
// stream-stop handler under `mutex`, read by the stop.
struct StreamFailure {
  std::mutex mutex;
  std::optional<std::string> cause;
};

struct ExtraCaptureRuntime {
  std::string name;  // "recording-<n>.mp4"
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<encoder::ExtraEncoderProgress> progress = std::make_shared<encoder::ExtraEncoderProgress>();
  BoundedThread capture_thread;
  BoundedThread encoder_thread;
};

// Puts Framewell's windows back where a take without Composite set them aside from: once, at the
// stop or else when the take's media goes (a failed or abandoned start).
class WindowsPutBack {
 public:
  WindowsPutBack() = default;
  explicit WindowsPutBack(std::function<void()> put_back) : put_back_(std::move(put_back)) {}
  WindowsPutBack(WindowsPutBack&& other) noexcept : put_back_(std::exchange(other.put_back_, nullptr)) {}
  WindowsPutBack& operator=(WindowsPutBack&& other) noexcept {
    if (this != &other) {
      run();
      put_back_ = std::exchange(other.put_back_, nullptr);
    }
    return *this;
  }
  ~WindowsPutBack() { run(); }
  void run() noexcept {
    if (auto put_back = std::exchange(put_back_, nullptr)) {
      try {
        put_back();
      } catch (...) {
      }
    }
  }

 private:
  std::function<void()> put_back_;
};

struct TakeMedia {
  // First, so that it goes last: after every stream that grabs the screen has stopped.
  WindowsPutBack windows_put_back;
  std::unique_ptr<VideoStream> video_stream;
  std::unique_ptr<VideoStream> system_audio;
  std::optional<screen_capture::CaptureStreamOutput> stream_output;
  std::shared_ptr<encoder::VideoEncoderProgress> encoder_progress;
  BoundedThread video_encoder;
  BoundedThread system_audio_writer;
  BoundedThread mic_audio_writer;
  std::vector<ExtraCaptureRuntime> extra_captures;  // in the order of the take's extra_captures
  std::unique_ptr<mic::MicSession> mic_session;
  std::vector<RecordingCamera> cameras;
  std::shared_ptr<StreamFailure> stream_failure = std::make_shared<StreamFailure>();
};

}  // namespace fw::recording
