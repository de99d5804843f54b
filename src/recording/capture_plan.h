// Capture sizes within H.264 level 5.2 (36864 macroblocks per frame, 2073600 per second), so the
// interface's WebCodecs decoder can play every recording. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace fw::recording {

inline constexpr std::uint64_t kMaxFrameMacroblocks = 36864;
inline constexpr std::uint64_t kMaxMacroblocksPerSecond = 2073600;

// Even and at least 2: 0 and 1 give 2, 1081 gives 1080.
std::uint32_t normalize_length(std::uint32_t length);
// ceil(w/16) * ceil(h/16), in 64 bits.
std::uint64_t macroblocks(std::uint32_t width, std::uint32_t height);
// Per-frame budget at `fps` (0 counts as 1): min(max(2073600 / fps, 1), 36864).
std::uint64_t macroblock_budget(std::uint32_t fps);

// The largest aspect-keeping size within the budget (pixels), already normalized.
std::pair<std::uint32_t, std::uint32_t> h264_level52_capture_size(std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t fps);

struct H264CapturePlan {
  std::uint32_t input_width = 0, input_height = 0, input_fps = 0;
  std::uint32_t normalized_width = 0, normalized_height = 0;
  std::uint32_t output_width = 0, output_height = 0;
  std::uint64_t input_macroblocks = 0, output_macroblocks = 0;
  std::uint64_t max_allowed_macroblocks = 0;
  bool capped = false;
  bool output_level52_safe = false;
  bool input_would_exceed_level52 = false;
  double scale = 1.0;
};

H264CapturePlan h264_capture_plan(std::uint32_t width, std::uint32_t height, std::uint32_t fps);

// The plan as compact JSON in its declared member order ("inputWidth" … "scale").
std::string plan_json(const H264CapturePlan& plan);

}  // namespace fw::recording
