/*
 * Tests decide_paint_path() with pairs of override and renderer, so neither EGL nor the
 * environment plays a part.
 */
#include "shell/paint_path.h"

#include <gtest/gtest.h>

namespace fw::shell {
namespace {

// Which renderers count as software, and the override in both directions.
TEST(PaintPath, ChoosesByRendererAndOverride) {
  struct Case {
    const char* forced;
    std::optional<std::string> renderer;
    PaintPath expected;
  };
  // The AMD row contains "LLVM" but expects Gl, because the match is on "llvmpipe". "GL" shows
  // that the override ignores case and, with no renderer given, that it is settled before the
  // missing-GL check; "vulkan" and the empty text fall through to the renderer.
  const Case cases[] = {
      {nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", PaintPath::Software},
      {nullptr, "softpipe", PaintPath::Software},
      {nullptr, "Software Rasterizer (swrast)", PaintPath::Software},
      {nullptr, std::nullopt, PaintPath::Software},
      {nullptr, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)", PaintPath::Gl},
      {nullptr, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", PaintPath::Gl},
      {"gl", "llvmpipe (LLVM 15.0.6, 256 bits)", PaintPath::Gl},
      {"GL", std::nullopt, PaintPath::Gl},
      {"software", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", PaintPath::Software},
      {"vulkan", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", PaintPath::Gl},
      {"", "llvmpipe", PaintPath::Software},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_paint_path(c.forced, c.renderer).path, c.expected)
        << (c.forced ? c.forced : "(none)") << " / " << c.renderer.value_or("(no GL)");
  }
}

}  // namespace
}  // namespace fw::shell
