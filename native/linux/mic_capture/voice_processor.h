// Voice processing of the microphone: echo cancellation, noise suppression and gain control through
// the WebRTC audio processing library, at 48 kHz stereo in 10 ms frames. The microphone's samples go
// in as they come and leave in whole 10 ms frames; the far end (what the speakers play, the system
// audio) is fed beside them as the echo reference. One thread at a time (the capture thread).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace fw::native::mic {

inline constexpr std::size_t kVoiceFrameFrames = 480;  // 10 ms at 48 kHz

class VoiceProcessor {
 public:
  // Error: why the library could not be set up (the caller logs it and goes on unprocessed).
  static std::expected<std::unique_ptr<VoiceProcessor>, std::string> create();
  ~VoiceProcessor();
  VoiceProcessor(const VoiceProcessor&) = delete;
  VoiceProcessor& operator=(const VoiceProcessor&) = delete;

  // Interleaved stereo at 48 kHz from the far end; kept until a whole 10 ms frame is there.
  void push_far_end(std::span<const float> interleaved);
  // Appends the processed stereo frames that `interleaved` completes to `out` (whole 10 ms frames;
  // the rest waits for the next call). Answers the number of frames appended.
  std::size_t process(std::span<const float> interleaved, std::vector<float>& out);
  // Microphone frames waiting for the rest of their 10 ms frame.
  std::size_t pending_frames() const { return near_.size() / 2; }
  // The delay between the far end's and the microphone's streams, in ms (the library estimates the
  // rest itself).
  void set_stream_delay_ms(int delay_ms) { delay_ms_ = delay_ms; }

 private:
  struct Library;
  explicit VoiceProcessor(std::unique_ptr<Library> library);

  std::unique_ptr<Library> library_;
  std::vector<float> near_;  // interleaved microphone samples short of a frame
  std::vector<float> far_;   // interleaved far-end samples short of a frame
  std::vector<float> left_, right_;
  int delay_ms_ = 0;
};

}  // namespace fw::native::mic
