// The library's readers against entries a hostile user leaves in a bundle or names to a command: a
// link to /dev/zero, a FIFO, a folder, a sparse file above the reader's cap, an image header that
// declares far more pixels than it holds. Each is refused with its reader's text, promptly, and
// without memory to show for it.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "common/hostile_files_test_support.h"
#include "common/lying_images_test_support.h"
#include "common/read_limits.h"
#include "library/capture_poster.h"
#include "library/capture_posters.h"
#include "library/file_commands.h"
#include "library/image_poster.h"
#include "library/image_size.h"
#include "library/library_test_support.h"
#include "library/project_saves.h"
#include "library/save_listing.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;
using fw::testing::Hostile;
using fw::testing::hostile_name;
using fw::testing::kHostileEntries;
using fw::testing::make_hostile;
using fw::testing::peak_resident_bytes;
using fw::testing::returns_within;
using testing::TempFolder;
using testing::write_file;

constexpr std::chrono::seconds kPrompt{10};

std::string refusal_cause(const fs::path& path, Hostile kind, std::uint64_t cap) {
  return kind == Hostile::Oversized ? path.string() + " is larger than " + std::to_string(cap) + " bytes"
                                    : path.string() + " is not a regular file";
}

// Bundle loading: the recording and the screenshot metadata, whichever the bundle has.
TEST(HostileFiles, ProjectLoadingRefusesTheMetadata) {
  const struct {
    const char* folder;
    const char* prefix;
  } documents[] = {{"recording", "Failed to read metadata: "}, {"screenshot", "read screenshot metadata: "}};
  for (const auto& document : documents) {
    for (Hostile kind : kHostileEntries) {
      TempFolder root;
      const fs::path bundle = root / "p.framewell";
      const fs::path metadata = bundle / document.folder / "metadata.json";
      make_hostile(metadata, kind, kProjectDocumentReadBytes);
      const std::uint64_t before = peak_resident_bytes();
      const std::string answer = returns_within(kPrompt, hostile_name(kind), [&] { return testing::load(bundle); });
      EXPECT_EQ(answer, "error: " + std::string(document.prefix) + refusal_cause(metadata, kind, kProjectDocumentReadBytes))
          << document.folder << ", " << hostile_name(kind);
      EXPECT_LT(peak_resident_bytes() - before, fw::testing::kRefusalMemoryBytes) << hostile_name(kind);
    }
  }
}

// Saves: a hostile entry among the saves is passed over unread; the readable save still answers.
TEST(HostileFiles, SavesPassOverHostileEntries) {
  for (Hostile kind : kHostileEntries) {
    TempFolder root;
    const fs::path bundle = root / "p.framewell";
    write_file(saves_dir(bundle) / "1000.json", R"({"data":{"a":1},"label":null,"manual":true,"timestamp":1000})");
    make_hostile(saves_dir(bundle) / "2000.json", kind, kProjectSaveReadBytes);
    const std::uint64_t before = peak_resident_bytes();
    auto listed = returns_within(kPrompt, hostile_name(kind), [&] { return list_project_saves(bundle.string()); });
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->size(), 1u) << hostile_name(kind);
    auto loaded = returns_within(kPrompt, hostile_name(kind), [&] { return load_project_save(bundle.string(), 1000); });
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(json::write((*loaded)["data"]), R"({"a":1})") << hostile_name(kind);
    EXPECT_LT(peak_resident_bytes() - before, fw::testing::kRefusalMemoryBytes) << hostile_name(kind);
  }
}

// read_video_file: the file itself, named directly or as a file URL.
TEST(HostileFiles, ReadVideoFileRefusesTheEntry) {
  for (Hostile kind : kHostileEntries) {
    TempFolder root;
    const fs::path video = root / "clip.mp4";
    make_hostile(video, kind, kMaxVideoReadBytes);
    ::testing::internal::CaptureStdout();
    const std::uint64_t before = peak_resident_bytes();
    auto url = returns_within(kPrompt, hostile_name(kind), [&] { return read_video_data_url("file://" + video.string()); });
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(url) << hostile_name(kind);
    EXPECT_EQ(url.error(), "Failed to read video file: " + refusal_cause(video, kind, kMaxVideoReadBytes));
    EXPECT_LT(peak_resident_bytes() - before, fw::testing::kRefusalMemoryBytes) << hostile_name(kind);
  }
}

// The library scan's header reader: a hostile entry has no size, and a FIFO does not hold it up.
TEST(HostileFiles, ImageSizesOfHostileEntriesAreNone) {
  for (Hostile kind : {Hostile::DevZeroLink, Hostile::Fifo, Hostile::Folder}) {
    for (ImageFormat format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Webp}) {
      TempFolder root;
      make_hostile(root / "image", kind, 0);
      EXPECT_FALSE(returns_within(kPrompt, hostile_name(kind), [&] { return read_image_size(root / "image", format); }))
          << hostile_name(kind);
    }
  }
}

class HostilePosters : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }
  TempFolder root_;
};

// Posters: a source that is no regular file within the cap, or whose header declares more than
// 8192 × 8192 pixels (also a narrow one that the poster would enlarge past that), makes no poster;
// the card keeps none, and nothing is written.
TEST_F(HostilePosters, NoPosterFromAHostileSource) {
  struct Source {
    std::string what;
    std::string file_name;  // the extension chooses the decoder
    std::function<void(const fs::path&)> make;
  };
  std::vector<Source> sources;
  int n = 0;
  for (Hostile kind : kHostileEntries) {
    for (const char* ext : {"png", "webp", "gif", "tiff", "jpg"}) {
      sources.push_back({std::string(hostile_name(kind)) + " as ." + ext, "s" + std::to_string(n++) + "." + ext,
                         [kind](const fs::path& p) { make_hostile(p, kind, kImageReadBytes); }});
    }
  }
  sources.push_back({"webp of 16383 x 16383", "wide.webp",
                     [](const fs::path& p) { write_file(p, fw::testing::lying_webp(16383, 16383)); }});
  sources.push_back({"png of 16383 x 16383", "wide.png",
                     [](const fs::path& p) { write_file(p, fw::testing::lying_png(16383, 16383)); }});
  // A real image 1 pixel wide: decoding it is cheap, but its poster would be 640 × 128,000,000.
  sources.push_back({"png of 1 x 200000", "narrow.png", [](const fs::path& p) {
                       fs::create_directories(p.parent_path());
                       png_image image{};
                       image.version = PNG_IMAGE_VERSION;
                       image.width = 1;
                       image.height = 200000;
                       image.format = PNG_FORMAT_GRAY;
                       const std::vector<std::uint8_t> pixels(200000, 128);
                       ASSERT_TRUE(png_image_write_to_file(&image, p.c_str(), 0, pixels.data(), 0, nullptr));
                     }});
  for (const Source& source : sources) {
    const fs::path file = root_ / "sources" / source.file_name;
    source.make(file);
    const fs::path poster = root_ / "posters" / (file.filename().string() + ".jpg");
    const std::uint64_t before = peak_resident_bytes();
    auto made = returns_within(kPrompt, source.what, [&] { return write_image_poster(file, poster); });
    EXPECT_FALSE(made) << source.what;
    EXPECT_FALSE(fs::exists(poster)) << source.what;
    // Through the command's workers too: the path's slot stays empty and nothing is announced.
    int announced = 0;
    auto answer = returns_within(kPrompt, source.what, [&] {
      return ensure_recording_posters({file.string()}, {},
                                      [&](std::string_view, const json::OrderedValue&) -> std::expected<void, std::string> {
                                        ++announced;
                                        return {};
                                      },
                                      [](const char*, const char*, std::int32_t, double) { return 0; });
    });
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_FALSE(answer[0]) << source.what;
    EXPECT_EQ(announced, 0) << source.what;
    EXPECT_LT(peak_resident_bytes() - before, fw::testing::kRefusalMemoryBytes) << source.what;
  }
}

}  // namespace
}  // namespace fw::library
