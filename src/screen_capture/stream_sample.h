// One delivery of a recording's capture stream, as the stream output handler receives it: a screen
// frame (a refcounted BGRA sample with its frame status and times) or a system-audio buffer list
// (with its format). Move-only; whoever holds it owns the frame reference.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "encoder/sample_handle.h"

namespace fw::screen_capture {

// A presentation time: value / timescale seconds.
struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;
};

// Frame status attachment of a screen sample.
enum class FrameStatus : int { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1;

struct AudioFormat {
  bool is_audio = true;  // media type "soun"
  double sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits_per_channel = 0;
  std::uint32_t flags = 0;
  std::uint32_t bytes_per_frame = 0;
};

struct AudioBuffer {
  std::uint32_t channels = 0;
  std::vector<std::uint8_t> data;
};

enum class StreamOutputType : int { screen = 0, audio = 1 };

struct StreamSample {
  MediaTime pts;
  // Screen samples.
  encoder::SampleHandle frame;
  std::optional<FrameStatus> status;
  std::optional<std::uint64_t> display_time;  // host ticks (CLOCK_MONOTONIC ns) of the grab
  // Audio samples.
  std::optional<AudioFormat> format;
  std::vector<AudioBuffer> buffers;
};

}  // namespace fw::screen_capture
