/*
 * Works out the size at which a screen is captured so that H.264 level 5.2 limits on macroblocks
 * per frame and per second hold. Sizes are first made even, then scaled down by bisection if they
 * exceed the budget for the frame rate. The plan gathers input, result and limits, and can be
 * written as compact JSON.
 */
#include "recording/capture_plan.h"

#include <algorithm>
#include <cmath>

#include "common/json.h"

namespace fw::recording {
namespace {

// The negated test also sends NaN to 0. Both bounds are handled before the cast, which is
// undefined for values out of range.
std::uint32_t clamp_floor(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(std::floor(value));
}

}  // namespace

// Rounds down to an even number but never below 2: 1081 gives 1080, and both 0 and 1 give 2.
std::uint32_t normalize_length(std::uint32_t length) { return std::max<std::uint32_t>(length - length % 2, 2); }

// Partial blocks count as whole ones: 1920 by 1080 is 120 by 68, or 8160. Adding the remainder
// separately avoids the overflow that adding 15 first could cause near the 32-bit limit.
std::uint64_t macroblocks(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t w = width / 16 + (width % 16 != 0 ? 1 : 0);
  const std::uint64_t h = height / 16 + (height % 16 != 0 ? 1 : 0);
  return w * h;
}

// The lower bound of 1 matters to the bisection: the smallest size, 2 by 2, is one block and so
// always fits.
std::uint64_t macroblock_budget(std::uint32_t fps) {
  const std::uint64_t f = fps == 0 ? 1 : fps;
  return std::clamp<std::uint64_t>(kMaxMacroblocksPerSecond / f, 1, kMaxFrameMacroblocks);
}

std::pair<std::uint32_t, std::uint32_t> h264_level52_capture_size(std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t fps) {
  const std::uint64_t budget = macroblock_budget(fps);
  const std::uint32_t w = normalize_length(width);
  const std::uint32_t h = normalize_length(height);
  if (macroblocks(w, h) <= budget) return {w, h};
  // lo is always a scale that fits and hi one that does not, so the final size is taken from lo.
  // Testing the rounded sizes, not the raw products, makes the result fit as returned.
  double lo = 0.0, hi = 1.0;
  for (int round = 0; round < 48; ++round) {
    const double mid = (hi + lo) * 0.5;
    const std::uint32_t cw = clamp_floor(mid * w);
    const std::uint32_t ch = clamp_floor(mid * h);
    if (macroblocks(normalize_length(cw), normalize_length(ch)) <= budget) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return {normalize_length(clamp_floor(lo * w)), normalize_length(clamp_floor(lo * h))};
}

H264CapturePlan h264_capture_plan(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  H264CapturePlan p;
  p.input_width = width;
  p.input_height = height;
  p.input_fps = fps == 0 ? 1 : fps;
  p.normalized_width = normalize_length(width);
  p.normalized_height = normalize_length(height);
  std::tie(p.output_width, p.output_height) = h264_level52_capture_size(width, height, fps);
  p.input_macroblocks = macroblocks(p.normalized_width, p.normalized_height);
  p.output_macroblocks = macroblocks(p.output_width, p.output_height);
  p.max_allowed_macroblocks = macroblock_budget(fps);
  p.capped = p.output_width != p.normalized_width || p.output_height != p.normalized_height;
  // The product is computed in 64 bits. It is checked again here because the budget never drops
  // below 1, so an extreme frame rate can still exceed the limit per second.
  p.output_level52_safe = p.output_macroblocks <= kMaxFrameMacroblocks &&
                          static_cast<std::uint64_t>(p.input_fps) * p.output_macroblocks <= kMaxMacroblocksPerSecond;
  p.input_would_exceed_level52 = p.input_macroblocks > p.max_allowed_macroblocks;
  // Taken from the widths alone, so rounding can make the height's ratio differ slightly. The
  // normalized width is at least 2, which rules out a division by zero.
  p.scale = static_cast<double>(p.output_width) / static_cast<double>(p.normalized_width);
  return p;
}

// Members keep the order of these assignments, so moving a line changes the text.
std::string plan_json(const H264CapturePlan& p) {
  json::OrderedValue o = json::OrderedValue::object();
  o["inputWidth"] = p.input_width;
  o["inputHeight"] = p.input_height;
  o["inputFps"] = p.input_fps;
  o["normalizedWidth"] = p.normalized_width;
  o["normalizedHeight"] = p.normalized_height;
  o["outputWidth"] = p.output_width;
  o["outputHeight"] = p.output_height;
  o["inputMacroblocks"] = p.input_macroblocks;
  o["outputMacroblocks"] = p.output_macroblocks;
  o["maxFrameMacroblocks"] = kMaxFrameMacroblocks;
  o["maxMacroblocksPerSecond"] = kMaxMacroblocksPerSecond;
  o["maxAllowedMacroblocks"] = p.max_allowed_macroblocks;
  o["capped"] = p.capped;
  o["outputLevel52Safe"] = p.output_level52_safe;
  o["inputWouldExceedLevel52"] = p.input_would_exceed_level52;
  o["scale"] = p.scale;
  return json::write(o, json::Style::Compact);
}

}  // namespace fw::recording
