/*
 * Takes a picture of an editor window's content, reads the window's geometry in points, and asks
 * the main thread whether the application is active. A capture reads sizes and positions in
 * physical pixels, picks a bounded size for a snapshot of the whole window, works out where the
 * content lies in it, then cuts that part out and rejects it if it is nearly black. The focus
 * query runs apart from this: the waiting thread and a posted closure share a small channel that
 * ends in an answer, a close or a timeout. Failures come back as text that names the step.
 */
#include "editor/freeze_frame.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

namespace fw::editor {
namespace {

// Any count below this can be multiplied by 4 bytes a pixel without overflowing 64 bits.
constexpr std::uint64_t kPixelLimit = std::uint64_t{1} << 62;

// Floors toward zero and clamps into unsigned 64 bits; NaN and negatives give 0.
std::uint64_t saturate_u64(double v) {
  // Written as a negation because each comparison with NaN is false, so NaN lands here too.
  if (!(v > 0)) return 0;
  // The bound is 2^64, which a double holds exactly, unlike the largest 64-bit integer. Converting
  // a value at or above it would be undefined behaviour.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// The integer nearest to v, halves away from zero, saturated into unsigned 64 bits.
std::uint64_t nearest_u64(double v) { return saturate_u64(std::round(v)); }

// w × h when it neither overflows nor reaches 2^62.
std::optional<std::uint64_t> pixel_count(std::uint64_t w, std::uint64_t h) {
  std::uint64_t n = 0;
  // The limit itself is refused: 2^31 by 2^31 does not overflow but gives exactly 2^62.
  if (__builtin_mul_overflow(w, h, &n) || n >= kPixelLimit) return std::nullopt;
  return n;
}

std::string decimal(double v) { return fmt::format("{}", v); }

}  // namespace

std::expected<void, std::string> check_scale_factor(double scale) {
  // The scale is later a divisor, so zero must not get through, and neither may NaN, infinity or a
  // negative value.
  if (std::isfinite(scale) && scale > 0) return {};
  return std::unexpected("invalid editor scale factor " + decimal(scale));
}

std::expected<PixelSize, std::string> bounded_capture_size(double w_o, double h_o) {
  if (!(std::isfinite(w_o) && std::isfinite(h_o) && w_o > 0 && h_o > 0))
    return std::unexpected(fmt::format("invalid freeze-frame size {}x{}", decimal(w_o), decimal(h_o)));
  // The smallest of three factors wins: the longest side, the byte cap and 1, which prevents
  // enlarging. The cap needs a square root because both sides shrink by the factor. With limits of
  // 2800 and 24 MiB, 5600x2000 is held by its side (0.5) and becomes 2800x1000, while 3000x3000 is
  // held by the bytes (about 0.836) and becomes 2508x2508.
  const double s = std::min({kFreezeFrameLongestSide / std::max(w_o, h_o),
                             std::sqrt(static_cast<double>(kFreezeFrameByteCap) / (w_o * h_o * 4)), 1.0});
  // Rounding down keeps the result within the limits. A very thin window would lose a side that
  // way, so each is at least 1: 10000x1 at 0.28 gives 2800x1.
  const PixelSize size{std::max<std::uint64_t>(saturate_u64(std::floor(w_o * s)), 1),
                       std::max<std::uint64_t>(saturate_u64(std::floor(h_o * s)), 1)};
  const auto pixels = pixel_count(size.width, size.height);
  if (!pixels) return std::unexpected("freeze-frame dimensions overflow");
  // Checked again in integers, since raising a side to 1 is not covered by the factor. Dividing
  // the cap by 4 compares pixels with pixels.
  if (*pixels > kFreezeFrameByteCap / 4)
    return std::unexpected(fmt::format("bounded freeze frame exceeds byte cap: {} bytes", *pixels * 4));
  return size;
}

ContentCrop content_crop(PixelSize b, double w_o, double w_i, double h_i, double x_o, double y_o, double x_i,
                         double y_i) {
  // One ratio serves both axes. With an outer width of 5600 and a snapshot 2800 wide it is 0.5, so
  // content of 5600x1944 that starts 56 pixels down becomes 2800x972 at y 28. The outer width must
  // not be zero, which bounded_capture_size() has ruled out for the capture path.
  const double r = static_cast<double>(b.width) / w_o;
  ContentCrop c;
  c.width = std::max<std::uint64_t>(nearest_u64(w_i * r), 1);
  c.height = std::max<std::uint64_t>(nearest_u64(h_i * r), 1);
  // Content that starts left of or above the outer frame counts as starting at its edge.
  c.x = nearest_u64(std::max(x_i - x_o, 0.0) * r);
  c.y = nearest_u64(std::max(y_i - y_o, 0.0) * r);
  // Rounding can push the far edge past the snapshot, so the size is cut to what remains. The
  // comparison comes before the subtraction because unsigned values would wrap; an origin at or
  // past the edge gives 0, which crop_snapshot() refuses.
  c.width = std::min(b.width > c.x ? b.width - c.x : 0, c.width);
  c.height = std::min(b.height > c.y ? b.height - c.y : 0, c.height);
  return c;
}

std::expected<std::vector<std::uint8_t>, std::string> crop_snapshot(const std::vector<std::uint8_t>& snapshot,
                                                                    PixelSize b, ContentCrop c) {
  const auto pixels = pixel_count(b.width, b.height);
  if (!pixels) return std::unexpected("source freeze-frame dimensions overflow");
  // Sums stay far from overflow: every term is below 2^62 once the snapshot's length matched.
  if (snapshot.size() != *pixels * 4 || c.width == 0 || c.height == 0 || c.x > b.width || c.y > b.height ||
      c.y + c.height > b.height || c.x + c.width > b.width)
    return std::unexpected("invalid freeze-frame content crop");
  // The output is packed without row padding, so its length is exactly width x height x 4.
  std::vector<std::uint8_t> out(c.width * c.height * 4);
  const std::size_t row = c.width * 4;
  // Copied row by row because source rows are `b.width` pixels long, not `c.width`. In a snapshot
  // 2800 wide, a crop at x 0, y 28 starts at byte 28 x 2800 x 4 = 313600.
  for (std::uint64_t y = 0; y < c.height; ++y)
    std::memcpy(out.data() + y * row, snapshot.data() + ((c.y + y) * b.width + c.x) * 4, row);
  return out;
}

bool freeze_frame_is_blank(const std::uint8_t* bytes, std::size_t length) {
  const std::size_t whole_pixels = length / 4;
  std::size_t samples = 0, lit = 0;
  // Looks at one pixel in every kBlankSampleStride; bytes beyond the last whole pixel are left
  // out.
  for (std::size_t i = 0; i < whole_pixels; i += kBlankSampleStride) {
    const std::uint8_t* p = bytes + i * 4;
    ++samples;
    // One of the first three bytes at 8 or more makes a pixel lit, so near-black noise does not
    // count. The fourth byte is ignored.
    if (std::max({p[0], p[1], p[2]}) >= 8) ++lit;
  }
  // Blank means fewer than 1 in 100 samples lit: of 500 samples, 4 lit is blank (400 < 500) and 5
  // is not. An empty buffer is blank too.
  return samples == 0 || lit * 100 < samples;
}

// Divides physical pixels by the scale to get points, so 2800 pixels at scale 2 become 1400. The
// caller must have checked the scale.
EditorGeometry geometry_from_physical(double scale, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                                      bool maximized) {
  return {x / scale, y / scale, w / scale, h / scale, maximized};
}

std::expected<FreezeFrame, std::string> capture_editor_freeze_frame(FreezeFrameWindow& window) {
  const auto scale = window.scale_factor();
  if (!scale) return std::unexpected("failed to read editor scale factor: " + scale.error());
  if (auto ok = check_scale_factor(*scale); !ok) return std::unexpected(ok.error());
  const auto outer = window.outer_size();
  if (!outer) return std::unexpected("failed to read outer editor size: " + outer.error());
  const auto inner = window.inner_size();
  if (!inner) return std::unexpected("failed to read inner editor size: " + inner.error());
  const auto outer_at = window.outer_position();
  if (!outer_at) return std::unexpected("failed to read outer editor position: " + outer_at.error());
  const auto inner_at = window.inner_position();
  if (!inner_at) return std::unexpected("failed to read inner editor position: " + inner_at.error());

  // A window with a zero side is turned away here, before the native window is asked for.
  const auto bounded = bounded_capture_size(outer->width, outer->height);
  if (!bounded) return std::unexpected(bounded.error());
  const ContentCrop crop = content_crop(*bounded, outer->width, inner->width, inner->height, outer_at->x,
                                        outer_at->y, inner_at->x, inner_at->y);
  const auto native = window.native_window();
  if (!native) return std::unexpected("failed to access editor NSWindow: " + native.error());

  // The bounded size is at most 2800 a side and 24 MiB, so it fits the native call's int32s.
  const auto pixels = pixel_count(bounded->width, bounded->height);
  if (!pixels) return std::unexpected("Snapshot buffer size overflow");
  std::vector<std::uint8_t> snapshot(*pixels * 4);
  const std::int32_t got =
      window.snapshot(*native, static_cast<std::int32_t>(bounded->width), static_cast<std::int32_t>(bounded->height),
                      snapshot.data(), static_cast<std::int32_t>(snapshot.size()), kFreezeFrameWaitMs);
  // Runs before the result is checked, so a failed snapshot is torn down as well.
  window.teardown(*native);
  if (got == 0) return std::unexpected("SCStream snapshot failed");

  auto cropped = crop_snapshot(snapshot, *bounded, crop);
  if (!cropped) return std::unexpected(cropped.error());
  // Tested after the crop, so that a bright title bar cannot make blank content pass.
  if (freeze_frame_is_blank(cropped->data(), cropped->size()))
    return std::unexpected("editor freeze-frame capture was blank");
  return FreezeFrame{std::move(*cropped), crop.width, crop.height};
}

std::expected<EditorGeometry, std::string> read_editor_geometry(FreezeFrameWindow& window) {
  const auto scale = window.scale_factor();
  if (!scale) return std::unexpected("failed to read editor scale factor: " + scale.error());
  if (auto ok = check_scale_factor(*scale); !ok) return std::unexpected(ok.error());
  // The position is that of the outer frame, while the size below is that of the inner area.
  const auto at = window.outer_position();
  if (!at) return std::unexpected("failed to read editor position: " + at.error());
  const auto size = window.inner_size();
  if (!size) return std::unexpected("failed to read editor size: " + size.error());
  const auto maximized = window.maximized();
  if (!maximized) return std::unexpected("failed to read editor maximized state: " + maximized.error());
  return geometry_from_physical(*scale, at->x, at->y, size->width, size->height, *maximized);
}

namespace {

// A channel of one answer; the sending end marks it closed when dropped unanswered.
struct FocusChannel {
  // Guards both `answer` and `closed`; `changed` is signalled after either is set.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<bool> answer;
  bool closed = false;
};

// Owned by the posted closure only (never copied): its end is the channel's close.
struct FocusSender {
  explicit FocusSender(std::shared_ptr<FocusChannel> c) : channel(std::move(c)) {}
  FocusSender(const FocusSender&) = delete;
  FocusSender& operator=(const FocusSender&) = delete;
  std::shared_ptr<FocusChannel> channel;
  // Runs when the last reference to the sender goes, whether the closure ran or was discarded, so
  // the waiting thread wakes at once instead of sitting out the limit.
  ~FocusSender() {
    std::lock_guard lock(channel->mutex);
    channel->closed = true;
    channel->changed.notify_all();
  }
  void send(bool active) const {
    std::lock_guard lock(channel->mutex);
    // The first answer stands; later ones are ignored.
    if (!channel->answer) channel->answer = active;
    channel->changed.notify_all();
  }
};

}  // namespace

std::expected<bool, std::string> inspect_application_focus(const MainPoster& post, std::function<bool()> is_active,
                                                           std::chrono::milliseconds limit) {
  // Shared by both sides, so a closure that runs after the wait has timed out still writes to live
  // memory.
  auto channel = std::make_shared<FocusChannel>();
  auto sender = std::make_shared<FocusSender>(channel);
  // Moving the sender in leaves this thread without a reference to it; one kept here would hold
  // the channel open when the closure is dropped. The shared pointer also lets the closure be
  // copied although the sender cannot be.
  auto posted = post([sender = std::move(sender), is_active = std::move(is_active)] {
    sender->send(is_active ? is_active() : false);
  });
  // Taken after the post returns, so time spent posting does not count against the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (!posted) return std::unexpected("failed to inspect macOS application focus: " + posted.error());
  std::unique_lock lock(channel->mutex);
  // The predicate is tested before waiting, so an answer that came during the post is seen without
  // a sleep, and spurious wakeups are ignored.
  channel->changed.wait_until(lock, deadline, [&] { return channel->answer || channel->closed; });
  // Tested before `closed`, because a normal run sets both: the answer first, then the close as
  // the closure is destroyed.
  if (channel->answer) return *channel->answer;
  return std::unexpected(std::string("timed out inspecting macOS application focus: ") +
                         (channel->closed ? "channel is empty and sending half is closed" : "timed out waiting on channel"));
}

}  // namespace fw::editor
