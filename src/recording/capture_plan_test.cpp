/*
 * Runs the capture size planner on fixed inputs and compares the plan's fields, then its JSON
 * text, with exact values. The inputs cover ordinary displays, zero and maximal lengths, a narrow
 * strip and extreme frame rates, so both rounding and the two level limits are exercised.
 */
#include "recording/capture_plan.h"

#include <gtest/gtest.h>

namespace fw::recording {
namespace {

// The worked examples hold row for row.
TEST(H264CapturePlan, WorkedExamples) {
  // The `allowed` column is the frame budget and `out_mb` what the output uses. For 5120x2880 at
  // 60 fps the budget is 2073600 / 60 = 34560, and 3956x2224 uses 248 * 139 = 34472.
  struct Row {
    std::uint32_t w, h, fps, out_w, out_h;
    std::uint64_t out_mb, allowed;
    bool capped;
    // Output width over normalized width: 3956 / 5120 = 0.77265625.
    double scale;
  } rows[] = {
      {3840, 2160, 60, 3840, 2160, 32400, 34560, false, 1.0},
      {5120, 2880, 60, 3956, 2224, 34472, 34560, true, 0.77265625},
      {5120, 2880, 30, 4096, 2304, 36864, 36864, true, 0.8},
      {3840, 2400, 60, 3760, 2350, 34545, 34560, true, 0.9791666666666666},
      {3456, 2234, 120, 2608, 1686, 17278, 17280, true, 0.7546296296296297},
      {2560, 1600, 120, 2560, 1600, 16000, 17280, false, 1.0},
      {1921, 1081, 60, 1920, 1080, 8160, 34560, false, 1.0},
      {0, 0, 30, 2, 2, 1, 36864, false, 1.0},
      {100, 100, 4000000, 16, 16, 1, 1, true, 0.16},
      {4294967295u, 4294967295u, 60, 2960, 2960, 34225, 34560, true, 2960.0 / 4294967294.0},
  };
  for (const Row& r : rows) {
    const H264CapturePlan p = h264_capture_plan(r.w, r.h, r.fps);
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << "@" << r.fps);
    EXPECT_EQ(p.output_width, r.out_w);
    EXPECT_EQ(p.output_height, r.out_h);
    EXPECT_EQ(p.output_macroblocks, r.out_mb);
    EXPECT_LE(p.output_macroblocks, p.max_allowed_macroblocks);
    EXPECT_EQ(p.max_allowed_macroblocks, r.allowed);
    EXPECT_EQ(p.capped, r.capped);
    EXPECT_EQ(p.capped, p.input_would_exceed_level52);
    EXPECT_DOUBLE_EQ(p.scale, r.scale);
  }
  // The scale compares widths only: a tall, narrow size shrinks in height alone.
  const H264CapturePlan narrow = h264_capture_plan(2, 1000000, 60);
  // The input needs 1 * 62500 macroblocks, above 34560, but its width is already the minimum of 2.
  EXPECT_EQ(narrow.output_width, 2u);
  EXPECT_LT(narrow.output_height, 1000000u);
  EXPECT_TRUE(narrow.capped);
  EXPECT_EQ(narrow.scale, 1.0);
  const H264CapturePlan huge = h264_capture_plan(4294967295u, 4294967295u, 60);
  // Each side is 268435456 macroblocks, so the product is 2^56 and needs the 64-bit count.
  EXPECT_EQ(huge.input_macroblocks, 72057594037927936ull);
  const H264CapturePlan fast = h264_capture_plan(100, 100, 4000000);
  // The budget is raised to 1 macroblock, yet 4000000 of them per second still exceed 2073600.
  EXPECT_FALSE(fast.output_level52_safe);
  const H264CapturePlan zero_fps = h264_capture_plan(1920, 1080, 0);
  EXPECT_EQ(zero_fps.input_fps, 1u);
  EXPECT_EQ(zero_fps.max_allowed_macroblocks, 36864u);
}

// The compact answer in member order, for the full 5120x2880@60 example.
TEST(H264CapturePlan, CompactAnswerInMemberOrder) {
  EXPECT_EQ(plan_json(h264_capture_plan(5120, 2880, 60)),
            R"({"inputWidth":5120,"inputHeight":2880,"inputFps":60,"normalizedWidth":5120,"normalizedHeight":2880,)"
            R"("outputWidth":3956,"outputHeight":2224,"inputMacroblocks":57600,"outputMacroblocks":34472,)"
            R"("maxFrameMacroblocks":36864,"maxMacroblocksPerSecond":2073600,"maxAllowedMacroblocks":34560,)"
            R"("capped":true,"outputLevel52Safe":true,"inputWouldExceedLevel52":true,"scale":0.77265625})");
  // The input fields keep the caller's zeros although the normalized size is 2x2.
  EXPECT_EQ(plan_json(h264_capture_plan(0, 0, 30)).substr(0, 40), R"({"inputWidth":0,"inputHeight":0,"inputFp)");
}

}  // namespace
}  // namespace fw::recording
