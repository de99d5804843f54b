/*
 * Cuts two interleaved stereo streams into 480-frame blocks and runs both through one WebRTC
 * processing object. Far-end blocks go in as the reverse stream, which gives the echo canceller
 * its reference, and microphone blocks come back processed. What falls short of a block waits in
 * far_ or near_ for the next call. Both paths share the scratch buffers left_ and right_, so their
 * calls must not overlap.
 */
#include "mic_capture/voice_processor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>

namespace fw::native::mic {

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// Counts floats, not frames: 480 frames of 2 channels make 960.
constexpr std::size_t kFrameSamples = kVoiceFrameFrames * kChannels;

}  // namespace

struct VoiceProcessor::Library {
  std::unique_ptr<webrtc::AudioProcessing> apm;
  webrtc::StreamConfig stream{kRate, kChannels};
};

std::expected<std::unique_ptr<VoiceProcessor>, std::string> VoiceProcessor::create() {
  webrtc::Config config;
  // The system audio and the microphone come from separate streams whose delay is only estimated:
  // the longer filter and the library's own delay estimate hold there.
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  // The config takes ownership of the options passed to Set.
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  // Digital gain control: the input device's own volume is left alone.
  config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
  auto library = std::make_unique<Library>();
  library->apm.reset(webrtc::AudioProcessing::Create(config));
  if (!library->apm) return std::unexpected(std::string("the audio processing library could not be created"));
  webrtc::AudioProcessing& apm = *library->apm;
  // The four entries are the input, output, reverse input and reverse output formats, all 48 kHz
  // stereo here.
  const webrtc::ProcessingConfig processing{{library->stream, library->stream, library->stream, library->stream}};
  // A braced list is evaluated from left to right, so Initialize runs before the settings. All the
  // calls are made, and the loop below reports the first error code among them.
  const int checks[] = {
      apm.Initialize(processing),
      apm.high_pass_filter()->Enable(true),
      apm.echo_cancellation()->enable_drift_compensation(false),
      apm.echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression),
      apm.echo_cancellation()->Enable(true),
      apm.noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh),
      apm.noise_suppression()->Enable(true),
      apm.gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital),
      apm.gain_control()->Enable(true),
  };
  for (int rc : checks) {
    if (rc != webrtc::AudioProcessing::kNoError) {
      return std::unexpected("the audio processing library refused its settings (error " + std::to_string(rc) + ")");
    }
  }
  // The constructor is private, which make_unique cannot reach.
  return std::unique_ptr<VoiceProcessor>(new VoiceProcessor(std::move(library)));
}

VoiceProcessor::VoiceProcessor(std::unique_ptr<Library> library)
    : library_(std::move(library)), left_(kVoiceFrameFrames), right_(kVoiceFrameFrames) {}

// Defined here, where Library is a complete type, because unique_ptr needs that to delete it.
VoiceProcessor::~VoiceProcessor() = default;

void VoiceProcessor::push_far_end(std::span<const float> interleaved) {
  far_.insert(far_.end(), interleaved.begin(), interleaved.end());
  std::size_t at = 0;
  // With 700 floats waiting and 500 new ones there are 1200: one block of 960 is taken and 240
  // floats stay.
  for (; at + kFrameSamples <= far_.size(); at += kFrameSamples) {
    for (std::size_t i = 0; i < kVoiceFrameFrames; ++i) {
      left_[i] = far_[at + 2 * i];
      right_[i] = far_[at + 2 * i + 1];
    }
    // The same arrays serve as input and output. The output is not used: the call is made for what
    // the library learns from the far end.
    float* channels[] = {left_.data(), right_.data()};
    library_->apm->ProcessReverseStream(channels, library_->stream, library_->stream, channels);
  }
  far_.erase(far_.begin(), far_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::size_t VoiceProcessor::process(std::span<const float> interleaved, std::vector<float>& out) {
  near_.insert(near_.end(), interleaved.begin(), interleaved.end());
  std::size_t at = 0, frames = 0;
  for (; at + kFrameSamples <= near_.size(); at += kFrameSamples) {
    for (std::size_t i = 0; i < kVoiceFrameFrames; ++i) {
      left_[i] = near_[at + 2 * i];
      right_[i] = near_[at + 2 * i + 1];
    }
    float* channels[] = {left_.data(), right_.data()};
    // The library expects the delay anew before each ProcessStream while echo cancellation is on.
    // Negative values are raised to 0.
    library_->apm->set_stream_delay_ms(std::max(delay_ms_, 0));
    library_->apm->ProcessStream(channels, library_->stream, library_->stream, channels);
    // Interleaves the result again and appends it; what `out` already holds is kept.
    for (std::size_t i = 0; i < kVoiceFrameFrames; ++i) {
      out.push_back(left_[i]);
      out.push_back(right_[i]);
    }
    frames += kVoiceFrameFrames;
  }
  near_.erase(near_.begin(), near_.begin() + static_cast<std::ptrdiff_t>(at));
  return frames;
}

}  // namespace fw::native::mic
