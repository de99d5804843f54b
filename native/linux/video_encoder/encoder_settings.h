// The writer's fixed choices: bit rates, colour tags and presets. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace fw::native {

// llround(fps × width × height × 0.24) bits per second, clamped to 12–90 Mbit/s.
int64_t realtime_video_bitrate(int fps, int width, int height);
// The requested rate clamped to 1–200 Mbit/s.
int64_t requested_video_bitrate(int64_t requested);

enum class ContainerForm { fragmented, faststart };

struct EncoderSettings {
  std::string output_path;
  int width = 0;
  int height = 0;
  int fps = 0;
  int64_t bitrate = 0;          // bits per second
  bool display_p3 = false;      // SMPTE 432 primaries instead of BT.709
  bool realtime = false;        // preset "veryfast" instead of "medium"
  int keyframe_interval = 0;    // frames between key frames at most; 0: one per second (fps)
  int threads = 0;              // the H.264 encoder's threads; 0: its own choice (about 1.5 per core)
  ContainerForm container = ContainerForm::fragmented;

  const char* color_space_name() const { return display_p3 ? "display-p3" : "srgb"; }
  const char* preset() const { return realtime ? "veryfast" : "medium"; }
};

}  // namespace fw::native
