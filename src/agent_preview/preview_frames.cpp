/*
 * Carries pictures from the capture stream to the preview through a channel, a detached sampler
 * thread and a single slot behind a mutex. The sampler shrinks a received frame and offers the
 * result to the slot, where a newer picture replaces the older one; readers take a copy. The open
 * flag gates the conversion, and a reset lowers it before emptying the slot.
 */
#include "agent_preview/preview_frames.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "sck.h"

namespace fw::agent_preview {
namespace {

struct PictureSlot {
  std::mutex mutex;
  std::optional<PreviewPicture> picture;  // guarded by mutex
};

PictureSlot& picture_slot() {
  static PictureSlot slot;
  return slot;
}

bool preview_open() { return agent_preview_open_flag()->load(); }

// One received frame; the handle is released by the caller when this returns.
void sample_one(const encoder::SampleHandle& frame) {
  if (!preview_open()) return;
  const int width = frame.width(), height = frame.height(), stride = frame.stride();
  const std::uint8_t* bytes = sck_sample_buffer_bytes(frame.get());
  // A negative stride must be refused here, since the cast to size_t below would turn it into a
  // huge byte count. Missing pixel bytes are let through as zero readable bytes and give a black
  // picture of the right size.
  if (width <= 0 || height <= 0 || stride < 0 || !preview_open()) return;
  const std::size_t readable = bytes == nullptr ? 0 : static_cast<std::size_t>(height) * static_cast<std::size_t>(stride);
  const std::uint32_t cap = AGENT_PREVIEW_EXPANDED.load() ? kExpandedPictureWidth : kCompactPictureWidth;
  auto picture = downsample_preview_frame(bytes, readable, static_cast<std::uint32_t>(width),
                                          static_cast<std::uint32_t>(height), static_cast<std::size_t>(stride), cap);
  // The preview can close during the conversion, so the flag is read again before storing.
  if (picture && preview_open()) (void)offer_preview_picture(std::move(*picture));
}

}  // namespace

const std::shared_ptr<std::atomic<bool>>& agent_preview_open_flag() {
  static const auto flag = std::make_shared<std::atomic<bool>>(false);
  return flag;
}

std::optional<PreviewPicture> downsample_preview_frame(const std::uint8_t* bytes, std::size_t readable,
                                                       std::uint32_t width, std::uint32_t height, std::size_t stride,
                                                       std::uint32_t max_width) {
  if (width == 0 || height == 0) return std::nullopt;
  if (bytes == nullptr) readable = 0;
  const std::uint64_t W = width, H = height;
  const std::uint64_t w = std::max<std::uint64_t>(std::min<std::uint64_t>(W, max_width), 1);
  // Integer division rounds down: 3024 × 1964 at a cap of 1920 gives 1964 · 1920 / 3024 = 1246.
  // The 64-bit operands keep the product from overflowing, and the lower bound of 1 keeps very
  // flat frames from losing their only row.
  const std::uint64_t h = std::max<std::uint64_t>(H * w / W, 1);
  PreviewPicture picture;
  picture.width = static_cast<std::uint32_t>(w);
  picture.height = static_cast<std::uint32_t>(h);
  picture.rgb.assign(w * h * 3, 0);
  std::uint8_t* out = picture.rgb.data();
  for (std::uint64_t y = 0; y < h; ++y) {
    // Since y < h, the source row stays below H: with 1964 rows reduced to 1246, the last one,
    // 1245, reads row 1962.
    const std::uint64_t row = (y * H / h) * stride;
    for (std::uint64_t x = 0; x < w; ++x, out += 3) {
      const std::uint64_t p = row + (x * W / w) * 4;
      // Red at p + 2 is the highest byte read, so this one test covers all three; the fourth byte
      // of the pixel is not used.
      if (p + 2 >= readable) continue;
      out[0] = bytes[p + 2];
      out[1] = bytes[p + 1];
      out[2] = bytes[p];
    }
  }
  return picture;
}

std::optional<PreviewPicture> latest_preview_picture() {
  PictureSlot& slot = picture_slot();
  std::lock_guard lock(slot.mutex);
  return slot.picture;
}

bool offer_preview_picture(PreviewPicture picture) {
  // Refusing a mismatched size here lets readers of the slot rely on width × height × 3 bytes.
  if (picture.rgb.size() != std::size_t{picture.width} * picture.height * 3) return false;
  PictureSlot& slot = picture_slot();
  std::unique_lock lock(slot.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  slot.picture = std::move(picture);
  return true;
}

void sample_preview_frames(screen_capture::PreviewFrameReceiver frames) {
  while (auto frame = frames.recv()) sample_one(*frame);
}

screen_capture::PreviewFrameSender start_preview_sampler() {
  auto [sender, receiver] = audio::make_channel<encoder::SampleHandle>(screen_capture::kPreviewFrameSlots);
  // The receiver moves into the thread, which makes the loop its sole owner. Nobody joins the
  // thread, so the closing of the channel is what ends it.
  std::thread thread([receiver = std::move(receiver)]() mutable {
    pthread_setname_np(pthread_self(), "fw-agent-prev");
    sample_preview_frames(std::move(receiver));
  });
  thread.detach();
  return std::move(sender);
}

void reset_agent_preview_capture() {
  // Lowering the flag comes first: in the opposite order the sampler could refill the slot right
  // after it was emptied.
  agent_preview_open_flag()->store(false);
  {
    PictureSlot& slot = picture_slot();
    std::lock_guard lock(slot.mutex);
    slot.picture.reset();
  }
  screen_capture::reset_preview_offer_clock();
}

}  // namespace fw::agent_preview
