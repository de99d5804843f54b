// System audio of a recording: a PulseAudio record stream on the monitor of the default sink, as
// float32 stereo at 48 kHz, read on a capture thread of its own in 10 ms chunks. Each chunk goes to
// the audio output of a `CaptureStreamOutput`, stamped with its CLOCK_MONOTONIC time (the read time
// minus the stream latency). Owned by the recording session; stop() (or destruction) joins the thread.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "screen_capture/capture_stream_output.h"

namespace fw::screen_capture {

class SystemAudioCapture {
 public:
  // source: a PulseAudio source name; empty = the default sink's monitor. Error "system audio: ...".
  static std::expected<std::unique_ptr<SystemAudioCapture>, std::string> start(CaptureStreamOutput output,
                                                                               const std::string& source = {});
  ~SystemAudioCapture();
  SystemAudioCapture(const SystemAudioCapture&) = delete;
  SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

  void stop();

 private:
  struct Stream;
  SystemAudioCapture() = default;
  void run();

  std::unique_ptr<Stream> stream_;
  CaptureStreamOutput output_;  // the capture thread's while it runs
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace fw::screen_capture
