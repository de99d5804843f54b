// The editor screenshot over a scripted shell and stream: the refusal while a recording owns the
// stream, the window choice, the teardown after every snapshot, the opaque RGBA PNG on disk, and an
// existing file kept when the encoding fails.
#include <gtest/gtest.h>

#include <png.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "editor/fake_background_shell.h"
#include "editor_window_capture/editor_screenshot.h"

namespace fw::editor_window_capture {
namespace {

constexpr std::uint64_t kXid = 0x2a00005;

class ScreenshotRig : public ::testing::Test {
 public:
  // The folder name holds the process id and the test name, so parallel runs do not collide. The
  // folder is removed but not created: a case that needs it beforehand makes it itself, and the
  // others leave that to the capture.
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("fw-editor-shot-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    auto& w = shell.add("editor-12");
    w.inner = {3, 2};
    w.number = kXid;
    shell.add("editor-4").number = kXid + 1;
    shell.add("editor-4").inner = {2, 2};
    // Lacks the editor prefix, so it must not be chosen even when it is the last window left.
    shell.add("main");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The encoder is scripted when encode_error is already set at this call, while snapshot_error is
  // read later, when the snapshot runs. Set encode_error before calling parts().
  ScreenshotParts parts() {
    ScreenshotParts p;
    p.state = &state;
    p.shell = &shell;
    p.window_open = [this](std::string_view label) { return shell.windows.contains(label); };
    p.window_labels = [this] {
      std::vector<std::string> labels;
      for (const auto& [label, _] : shell.windows) labels.push_back(label);
      return labels;
    };
    p.snapshot = [this](FwWindowRef window, std::uint32_t w, std::uint32_t h,
                        std::uint32_t timeout) -> std::expected<std::vector<std::uint8_t>, std::string> {
      snapshots.push_back(window);
      EXPECT_EQ(timeout, 2500u);
      if (snapshot_error) return std::unexpected(*snapshot_error);
      // Blue 10, green 20, red 30, and an alpha that follows the byte offset: 0, 4, 8 and so on.
      // As a multiple of 4 it is never 255, so an opaque result proves that the capture set it.
      std::vector<std::uint8_t> bgra(std::size_t{w} * h * 4);
      for (std::size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = 10, bgra[i + 1] = 20, bgra[i + 2] = 30, bgra[i + 3] = static_cast<std::uint8_t>(i);
      }
      return bgra;
    };
    p.teardown = [this](FwWindowRef window) { teardowns.push_back(window); };
    // Without a scripted error the encode part stays empty and the real PNG encoder runs. The
    // scripted one writes 8 bytes before it fails, so there is partial output to discard.
    if (encode_error)
      p.encode = [this](const exports::RgbaImage&, exports::ByteSink& out) -> std::expected<void, std::string> {
        (void)out.write(std::vector<std::uint8_t>(8, 0x89));
        return std::unexpected(*encode_error);
      };
    return p;
  }

  std::atomic<bool> starting{false}, finalizing{false};
  RecordingState state{starting, finalizing};
  editor::FakeBackgroundShell shell;
  std::vector<FwWindowRef> snapshots, teardowns;
  std::optional<std::string> snapshot_error, encode_error;
  std::filesystem::path dir;
};

const std::string kOwned =
    "editor screenshots are unavailable while an editor-window recording owns the shared native SCK stream";

// The third step records "editor-12" but asks for "editor-4", which shows that the refusal covers
// all windows and not just the recorded one.
TEST_F(ScreenshotRig, RefusedWhileARecordingStartsRunsOrFinalizesForAnyWindow) {
  const auto out = (dir / "a.png").string();
  starting = true;
  EXPECT_EQ(capture_editor_screenshot(parts(), "editor-4", out).error(), kOwned);
  starting = false;
  finalizing = true;
  EXPECT_EQ(capture_editor_screenshot(parts(), std::nullopt, out).error(), kOwned);
  finalizing = false;
  state.slot.emplace(ActiveEditorRecording{"editor-12"});
  EXPECT_EQ(capture_editor_screenshot(parts(), "editor-4", out).error(), kOwned);
  state.slot.reset();
  EXPECT_TRUE(snapshots.empty());
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ScreenshotRig, ChoosesTheWindowAndRefusesWithoutOne) {
  const auto out = (dir / "a.png").string();
  EXPECT_EQ(capture_editor_screenshot(parts(), "editor-7", out).error(), "no window with label 'editor-7'");
  ASSERT_TRUE(capture_editor_screenshot(parts(), std::nullopt, out));
  EXPECT_EQ(snapshots, std::vector<FwWindowRef>{kXid + 1}) << "the lowest-numbered editor, not the first by name";
  // One zero side is enough for the refusal, here width 0 with height 5.
  shell.windows["editor-12"].inner = {0, 5};
  EXPECT_EQ(capture_editor_screenshot(parts(), "editor-12", out).error(), "window has zero size");
  shell.windows["editor-12"].native = false;
  // The size is restored because it is checked before the window number; with 0 by 5 the size
  // error would hide the one expected here.
  shell.windows["editor-12"].inner = {3, 2};
  EXPECT_EQ(capture_editor_screenshot(parts(), "editor-12", out).error(), "Failed to get NSWindow: window has no native view");
  shell.windows.erase("editor-12");
  shell.windows.erase("editor-4");
  EXPECT_EQ(capture_editor_screenshot(parts(), std::nullopt, out).error(), "no editor window open");
  // Still the one snapshot of the successful capture: the four refusals ended before they reached
  // the stream.
  EXPECT_EQ(snapshots.size(), 1u);
}

TEST_F(ScreenshotRig, TearsTheStreamDownAfterAFailedSnapshot) {
  snapshot_error = "SCStream snapshot failed";
  EXPECT_EQ(capture_editor_screenshot(parts(), "editor-12", (dir / "a.png").string()).error(), "SCStream snapshot failed");
  EXPECT_EQ(teardowns, std::vector<FwWindowRef>{kXid});
}

TEST_F(ScreenshotRig, WritesAnOpaqueRgbaPngIntoANewFolderAndAnswersThePathUnchanged) {
  // Neither the test's folder nor the two below it exist yet, so the capture has to create three
  // levels.
  const std::string out = (dir / "deep" / "er" / "shot.png").string();
  auto answer = capture_editor_screenshot(parts(), "editor-12", out);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, out);
  EXPECT_EQ(teardowns, std::vector<FwWindowRef>{kXid});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, out.c_str()));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  // Checked before the next line overwrites the field: at this point it describes the file itself,
  // 8-bit RGBA, and afterwards the layout requested for reading.
  EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGBA));
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // The scripted BGRA pixel 10, 20, 30 comes back as RGBA 30, 20, 10.
    EXPECT_EQ(rgba[i], 30);
    EXPECT_EQ(rgba[i + 1], 20);
    EXPECT_EQ(rgba[i + 2], 10);
    EXPECT_EQ(rgba[i + 3], 255);
  }
}

TEST_F(ScreenshotRig, AFailedEncodingKeepsTheFileItWouldReplace) {
  std::filesystem::create_directories(dir);
  const auto out = dir / "old.png";
  std::ofstream(out) << "previous picture";
  encode_error = "PNG encode failed: write failed";
  EXPECT_EQ(capture_editor_screenshot(parts(), "editor-12", out.string()).error(), "PNG encode failed: write failed");
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous picture");
  // The one entry is old.png; a second would be a partly written file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary left behind";
}

TEST(ScreenshotPixels, SwapsRedAndBlueAndForcesAlpha) {
  // Two pixels with alphas 0 and 128, so both a transparent and a half-transparent one must become
  // 255.
  std::vector<std::uint8_t> px = {1, 2, 3, 0, 4, 5, 6, 128};
  bgra_to_opaque_rgba(px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
}

}  // namespace
}  // namespace fw::editor_window_capture
