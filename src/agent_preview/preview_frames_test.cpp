/*
 * Checks the picture path from raw BGRA bytes to the data URL sent to the window. The first tests
 * call the pure reduction with small hand-made frames, the next one decodes the produced JPEG with
 * libjpeg and compares it with its source, and the last one runs the real sampler thread. That
 * last test works on the process-wide open flag and picture slot, so it resets them before and
 * after use.
 */
#include "agent_preview/preview_frames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>

#include <jpeglib.h>

#include "agent_preview/preview_frame_task.h"
#include "capture/base64.h"
#include "sck.h"

namespace fw::agent_preview {
namespace {

// Picture sizes: never enlarged, at most 1920 (2560 expanded) wide, at least one pixel each way.
TEST(AgentPreviewSampler, ShrinksToTheModesWidthKeepingTheAspect) {
  // Height has no cap of its own, so the 2 × 5000 frame passes unchanged. For 5000 × 2 the scaled
  // height is 2 · 1920 / 5000 = 0, which is raised to 1. The expanded case rounds 1662.6 down to
  // 1662.
  const struct {
    std::uint32_t width, height, cap, out_width, out_height;
  } cases[] = {
      {3024, 1964, kCompactPictureWidth, 1920, 1246},
      {3024, 1964, kExpandedPictureWidth, 2560, 1662},
      {1280, 720, kCompactPictureWidth, 1280, 720},
      {2, 5000, kCompactPictureWidth, 2, 5000},
      {5000, 2, kCompactPictureWidth, 1920, 1},
  };
  for (const auto& c : cases) {
    const std::size_t stride = std::size_t{c.width} * 4;
    const std::vector<std::uint8_t> frame(stride * c.height, 0x7f);
    const auto picture = downsample_preview_frame(frame.data(), frame.size(), c.width, c.height, stride, c.cap);
    ASSERT_TRUE(picture) << c.width << "x" << c.height;
    EXPECT_EQ(picture->width, c.out_width) << c.width << "x" << c.height;
    EXPECT_EQ(picture->height, c.out_height) << c.width << "x" << c.height;
    EXPECT_EQ(picture->rgb.size(), std::size_t{c.out_width} * c.out_height * 3);
  }
  // A valid pointer is passed so that the zero width alone accounts for the empty result.
  const std::uint8_t none = 0;
  EXPECT_FALSE(downsample_preview_frame(&none, 0, 0, 10, 0, kCompactPictureWidth));
}

// Bytes come from the right row and column of a padded BGRA frame, in RGB order; what lies past
// the readable bytes stays black.
TEST(AgentPreviewSampler, ReadsPaddedBgraRowsAsRgb) {
  constexpr std::uint32_t kWidth = 3, kHeight = 2;
  // Each row has 12 bytes of pixels and 20 of padding, 32 in all. The 0xee fill makes a read from
  // the padding or from the wrong pixel show up as 238.
  constexpr std::size_t kStride = kWidth * 4 + 20;
  std::vector<std::uint8_t> frame(kStride * kHeight, 0xee);
  const auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::uint8_t* p = frame.data() + y * kStride + x * 4;
    p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
  };
  put(0, 0, 10, 20, 30);
  put(2, 0, 1, 2, 3);
  put(1, 1, 40, 50, 60);
  put(2, 1, 7, 8, 9);
  // The cap is far above 3 pixels, so the picture keeps its size and each output pixel maps to the
  // source pixel at the same place.
  auto picture = downsample_preview_frame(frame.data(), frame.size(), kWidth, kHeight, kStride, 1920);
  ASSERT_TRUE(picture);
  // Captures `picture` by reference, so after the reassignment below it reads the second picture.
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = picture->rgb.data() + (y * picture->width + x) * 3;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{30, 20, 10}));
  EXPECT_EQ(pixel(2, 0), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(pixel(1, 1), (std::vector<int>{60, 50, 40}));
  // Only the first row and two bytes of the second are readable.
  picture = downsample_preview_frame(frame.data(), kStride + 2, kWidth, kHeight, kStride, 1920);
  ASSERT_TRUE(picture);
  EXPECT_EQ(pixel(2, 0), (std::vector<int>{3, 2, 1}));
  // With 34 readable bytes, pixel (0, 1) starts at 32 and needs byte 34. Its blue and green bytes
  // are readable, but a pixel is taken whole or left black.
  EXPECT_EQ(pixel(0, 1), (std::vector<int>{0, 0, 0})) << "p + 2 lies past the readable bytes";
  EXPECT_EQ(pixel(2, 1), (std::vector<int>{0, 0, 0}));
}

// `progressive` starts as true, so the test's check for false passes only if decoding has set it.
struct DecodedJpeg {
  int width = 0, height = 0, components = 0;
  bool progressive = true;
  int sampling[3][2] = {};
  std::vector<std::uint8_t> rgb;
};

// Reads the frame's properties from the header, then the pixels row by row. The standard libjpeg
// error handler exits the process on a fatal error, so a JPEG that cannot be decoded does not come
// back as a result.
DecodedJpeg decode(const std::vector<std::uint8_t>& bytes) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  DecodedJpeg out;
  out.width = static_cast<int>(cinfo.image_width);
  out.height = static_cast<int>(cinfo.image_height);
  out.components = cinfo.num_components;
  out.progressive = cinfo.progressive_mode;
  // The component table belongs to the decompressor, so the factors are copied out before it is
  // destroyed.
  for (int c = 0; c < 3 && c < cinfo.num_components; ++c) {
    out.sampling[c][0] = cinfo.comp_info[c].h_samp_factor;
    out.sampling[c][1] = cinfo.comp_info[c].v_samp_factor;
  }
  // Output settings take effect at jpeg_start_decompress, so this has to stand between reading the
  // header and starting.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.rgb.resize(std::size_t(out.width) * out.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, which both moves the row pointer and ends the
    // loop.
    JSAMPROW row = out.rgb.data() + std::size_t(cinfo.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// Looks for the pair FF, marker at any offset instead of walking the segments. Inside compressed
// data an FF byte is followed by 00 or a restart marker, so the image data cannot imitate the C0
// and C2 searched for here.
bool has_marker(const std::vector<std::uint8_t>& bytes, std::uint8_t marker) {
  // Written as i + 1 < size because size - 1 would wrap around for an empty vector.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == marker) return true;
  }
  return false;
}

// The event's picture: a data URL of a baseline JFIF with every component sampled 1 × 1, close to
// the picture it was made from.
TEST(AgentPreviewSampler, DataUrlHoldsABaselineJpegOfThePicture) {
  // Red and green are smooth ramps that stay within a byte, up to 63 · 4 = 252 and 47 · 5 = 235,
  // and blue is constant. Without sharp edges the loss from compression stays small enough for a
  // tight bound.
  PreviewPicture picture;
  picture.width = 64;
  picture.height = 48;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      picture.rgb.push_back(static_cast<std::uint8_t>(x * 4));
      picture.rgb.push_back(static_cast<std::uint8_t>(y * 5));
      picture.rgb.push_back(200);
    }
  }
  const auto url = preview_frame_data_url(picture);
  ASSERT_TRUE(url);
  const std::string prefix = "data:image/jpeg;base64,";
  ASSERT_EQ(url->substr(0, prefix.size()), prefix);
  const auto bytes = capture::decode_base64(url->substr(prefix.size()));
  ASSERT_TRUE(bytes);
  ASSERT_GE(bytes->size(), 4u);
  // FF D8 is the start-of-image marker that opens a JPEG stream.
  EXPECT_EQ((*bytes)[0], 0xFF);
  EXPECT_EQ((*bytes)[1], 0xD8);
  EXPECT_TRUE(has_marker(*bytes, 0xC0)) << "SOF0: baseline";
  EXPECT_FALSE(has_marker(*bytes, 0xC2)) << "no progressive frame";
  const DecodedJpeg jpeg = decode(*bytes);
  EXPECT_EQ(jpeg.width, 64);
  EXPECT_EQ(jpeg.height, 48);
  EXPECT_EQ(jpeg.components, 3);
  EXPECT_FALSE(jpeg.progressive);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(jpeg.sampling[c][0], 1) << c;
    EXPECT_EQ(jpeg.sampling[c][1], 1) << c;
  }
  int worst = 0;
  // The bytes are promoted to int before the subtraction, so a negative difference is handled by
  // abs. The largest error over all channels counts, not the average.
  for (std::size_t i = 0; i < jpeg.rgb.size(); ++i) worst = std::max(worst, std::abs(jpeg.rgb[i] - picture.rgb[i]));
  EXPECT_LE(worst, 12) << "quality 94 keeps the picture close";
}

// Linux lists one directory per thread under /proc/self/task, with the thread's name in its comm
// file. A thread that ends between the listing and the read yields no line and is skipped. The
// newline after each name lets callers match the end of a name.
std::string thread_names() {
  std::string names;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      if (std::getline(comm, name)) names += name + "\n";
    }
    closedir(dir);
  }
  return names;
}

// The sampler thread keeps the newest picture only while the preview is open, and ends when the
// recording lets go of the sending end.
TEST(AgentPreviewSampler, SamplerThreadStoresFramesWhileThePreviewIsOpen) {
  // The flag and the slot outlive a single test, so both start from a known state.
  reset_agent_preview_capture();
  auto sender = start_preview_sampler();
  const std::vector<std::uint8_t> pixels(4 * 2 * 4, 0x40);
  FwSampleBuffer* raw = sck_sample_buffer_create_bgra(4, 2, pixels.data(), 4 * 4);
  ASSERT_NE(raw, nullptr);
  auto frame = encoder::SampleHandle::adopt(raw);
  // Polls up to 400 times with 5 ms pauses, about 2 seconds, since the sampler works on its own
  // thread and offers no signal to wait for.
  const auto wait_for = [](auto condition) {
    for (int i = 0; i < 400; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  EXPECT_TRUE(wait_for([] { return thread_names().find("fw-agent-prev\n") != std::string::npos; }))
      << "the sampler thread is named";

  ASSERT_TRUE(sender.try_send(encoder::SampleHandle::retain(frame.get())));
  // The closed preview drops it; the next frame passes once the sampler has taken the first.
  ASSERT_TRUE(wait_for([&] { return sender.try_send(encoder::SampleHandle::retain(frame.get())); }));
  EXPECT_FALSE(latest_preview_picture());

  agent_preview_open_flag()->store(true);
  // Retried because the previous frame may still occupy the channel. The flag is already up, so a
  // frame converted from here on can reach the slot.
  ASSERT_TRUE(wait_for([&] { return sender.try_send(encoder::SampleHandle::retain(frame.get())); }));
  ASSERT_TRUE(wait_for([] { return latest_preview_picture().has_value(); }));
  EXPECT_EQ(latest_preview_picture()->width, 4u);
  EXPECT_EQ(latest_preview_picture()->height, 2u);

  reset_agent_preview_capture();
  EXPECT_FALSE(agent_preview_open_flag()->load());
  EXPECT_FALSE(latest_preview_picture());
  // Overwriting the sender drops the test's sending end. The sampler's recv then yields nothing,
  // its loop returns and the thread's name disappears.
  sender = {};
  EXPECT_TRUE(wait_for([] { return thread_names().find("fw-agent-prev\n") == std::string::npos; }))
      << "the sampler ends with its channel";
}

}  // namespace
}  // namespace fw::agent_preview
