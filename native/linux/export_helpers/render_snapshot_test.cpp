// The render snapshot's argument checks, in their order, and the error-buffer rules.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export_helpers.h"

namespace {

// Guards the order and texts of the refusals, sizes computed in 64 bits.
TEST(RenderSnapshotArguments, RefusalsComeInOrderWithTheirTexts) {
  std::vector<std::uint8_t> pixels(64 * 64 * 4);
  const auto length = static_cast<std::int32_t>(pixels.size());
  struct Case {
    FwWindowRef window;
    std::int32_t width, height;
    std::uint8_t* out;
    std::int32_t out_len;
    const char* text;
  } cases[] = {
      {0, 0, 0, nullptr, 0, "ns_window_ptr is null"},
      {0, 64, 64, pixels.data(), length, "ns_window_ptr is null"},
      {1, 0, 64, pixels.data(), length, "Invalid snapshot output buffer parameters"},
      {1, 64, -1, pixels.data(), length, "Invalid snapshot output buffer parameters"},
      {1, 64, 64, nullptr, length, "Invalid snapshot output buffer parameters"},
      {1, 64, 64, pixels.data(), 0, "Invalid snapshot output buffer parameters"},
      {1, 64, 64, pixels.data(), length - 1, "Output buffer is too small for requested dimensions"},
      // 65536 × 4 × 65536 overflows 32 bits; the check does not.
      {1, 65536, 65536, pixels.data(), length, "Output buffer is too small for requested dimensions"},
  };
  for (const Case& c : cases) {
    char error[128];
    std::memset(error, 'x', sizeof error);
    EXPECT_EQ(webview_snapshot_bgra(c.window, c.width, c.height, c.out, c.out_len, "srgb", error, sizeof error), 0);
    EXPECT_STREQ(error, c.text) << c.width << "x" << c.height << " in " << c.out_len;
  }
}

// Guards the caller's error buffer: cut to capacity − 1 and terminated, nothing written without room.
TEST(RenderSnapshotArguments, ErrorBufferIsCutTerminatedOrLeftAlone) {
  char error[8];
  std::memset(error, 'x', sizeof error);
  EXPECT_EQ(webview_snapshot_bgra(0, 1, 1, nullptr, 0, nullptr, error, 6), 0);
  EXPECT_EQ(std::string(error), "ns_wi");
  EXPECT_EQ(error[6], 'x');

  std::memset(error, 'x', sizeof error);
  EXPECT_EQ(webview_snapshot_bgra(0, 1, 1, nullptr, 0, nullptr, error, 1), 0);
  EXPECT_EQ(error[0], '\0');
  EXPECT_EQ(error[1], 'x');

  std::memset(error, 'x', sizeof error);
  EXPECT_EQ(webview_snapshot_bgra(0, 1, 1, nullptr, 0, nullptr, error, 0), 0);
  EXPECT_EQ(error[0], 'x');
  EXPECT_EQ(webview_snapshot_bgra(0, 1, 1, nullptr, 0, nullptr, nullptr, 64), 0);
}

}  // namespace
