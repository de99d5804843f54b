/*
 * Wraps the native video writer, reached through `VideoWriterApi`, in an encoder object that owns
 * one handle. Creation checks and narrows the arguments before the native call; the encode
 * functions then feed frames with file times in milliseconds and count those the writer accepted.
 * Finishing consumes the object and releases the handle. The frame count also drives the progress
 * lines and appears in the error texts.
 */
#include "encoder/av_encoder.h"

#include <fmt/core.h>

#include <cctype>
#include <cstdio>
#include <limits>
#include <utility>

#include "common/fault_injection.h"

namespace fw::encoder {

// The source's handle becomes null, so of the two objects only the new one destroys it; the
// moved-from encoder must not be used for encoding any more.
AvFoundationEncoder::AvFoundationEncoder(AvFoundationEncoder&& other) noexcept
    : api_(other.api_),
      handle_(std::exchange(other.handle_, nullptr)),
      width(other.width),
      height(other.height),
      frames(other.frames),
      fps(other.fps) {}

AvFoundationEncoder::~AvFoundationEncoder() {
  if (handle_) api_->destroy(std::exchange(handle_, nullptr));
}

// Leaves null behind, which turns the destructor into a no-op; from here on the caller has to
// destroy the handle.
VideoEncoder* AvFoundationEncoder::take_handle() { return std::exchange(handle_, nullptr); }

std::string normalize_color_space(std::string_view text) {
  // The cast matters: `std::isspace` is undefined for negative values, which a plain `char` can
  // hold for non-ASCII bytes.
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // For example, " Display_P3 " is trimmed and lowered to "display_p3" and gives "display-p3"; an
  // empty or unknown name falls through to "srgb".
  if (lower == "p3" || lower == "display-p3" || lower == "display_p3") return "display-p3";
  return "srgb";
}

namespace {

// The native calls take C strings, which end at the first nul byte. A path with an embedded nul
// would silently name a different file, so it is refused with the nul's position.
std::expected<void, std::string> check_c_text(const std::string& text, const char* what) {
  const auto nul = text.find('\0');
  if (nul == std::string::npos) return {};
  return std::unexpected(fmt::format("{}: nul byte found in provided data at position: {}", what, nul));
}

std::expected<AvFoundationEncoder, std::string> create(const std::string& path, std::uint64_t width,
                                                       std::uint64_t height, std::uint32_t fps,
                                                       const std::uint64_t* bitrate, const std::string& color_space,
                                                       const VideoWriterApi& api) {
  const std::string space = normalize_color_space(color_space);
  fmt::print(stdout, "🎬 Creating AVFoundation encoder: {}x{} @ {}fps ({})\n", width, height, fps, space);
  if (bitrate) fmt::print(stdout, "   Target bitrate: {:.2f} Mbps\n", static_cast<double>(*bitrate) / 1'000'000.0);
  fmt::print(stdout, "   Output: {}\n", path);
  std::fflush(stdout);
  if (auto ok = check_c_text(path, "Invalid output path"); !ok) return std::unexpected(ok.error());
  if (auto ok = check_c_text(space, "Invalid color space"); !ok) return std::unexpected(ok.error());
  constexpr auto kIntMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  // The writer takes `int` dimensions, so anything above 2147483647 is refused before the casts
  // below could change its value.
  if (width > kIntMax || height > kIntMax) return std::unexpected(std::string("Failed to create AVFoundation encoder"));
  VideoEncoder* handle = nullptr;
  if (bitrate) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Clamped to the largest signed 64-bit value, because a larger unsigned rate would turn
    // negative in the cast.
    const auto rate = static_cast<std::int64_t>(*bitrate > kMax ? kMax : *bitrate);
    handle = api.create_with_bitrate(path.c_str(), static_cast<int>(width), static_cast<int>(height),
                                     static_cast<int>(fps), rate, space.c_str());
  } else {
    handle = api.create(path.c_str(), static_cast<int>(width), static_cast<int>(height), static_cast<int>(fps),
                        space.c_str());
  }
  if (!handle) return std::unexpected(std::string("Failed to create AVFoundation encoder"));
  fmt::print(stdout, "✅ AVFoundation encoder created (hardware accelerated H.264)\n");
  std::fflush(stdout);
  // Ownership of the handle passes to the returned object here; no earlier return has a handle to
  // release.
  return AvFoundationEncoder(api, handle, width, height, fps);
}

}  // namespace

std::expected<AvFoundationEncoder, std::string> create_video_encoder(const std::string& path, std::uint64_t width,
                                                                      std::uint64_t height, std::uint32_t fps,
                                                                      const std::string& color_space,
                                                                      const VideoWriterApi& api) {
  return create(path, width, height, fps, nullptr, color_space, api);
}

std::expected<AvFoundationEncoder, std::string> create_video_encoder_with_bitrate(
    const std::string& path, std::uint64_t width, std::uint64_t height, std::uint32_t fps, std::uint64_t bitrate,
    const std::string& color_space, const VideoWriterApi& api) {
  return create(path, width, height, fps, &bitrate, color_space, api);
}

// The writer answers 1 for appended and -1 for not ready; any other value is an error. A sample
// that was not ready isn't counted and isn't a failure, so the caller decides whether to drop it.
std::expected<AppendResult, std::string> encode_capture_sample(AvFoundationEncoder& encoder, FwSampleBuffer* sample,
                                                               std::int64_t timestamp_ms) {
  // An armed fault point yields 0, the error case, without calling the writer.
  const int result =
      fault::armed("writer:append") ? 0 : encoder.api().append_video_sample(encoder.handle(), sample, timestamp_ms);
  if (result == -1) return AppendResult::not_ready;
  if (result == 1) {
    ++encoder.frames;
    if (encoder.frames % 60 == 0) fmt::print(stdout, "   Encoded {} frames (zero-copy)\n", encoder.frames);
    return AppendResult::appended;
  }
  return std::unexpected(fmt::format("appendSampleBuffer failed at frame {}", encoder.frames));
}

std::expected<void, std::string> encode_bgra_frame(AvFoundationEncoder& encoder, const std::vector<std::uint8_t>& bgra,
                                                   std::int64_t timestamp_ms) {
  // The buffer must be tightly packed, with no row padding: 1920x1080 needs exactly 8294400 bytes.
  // The check comes first because the writer gets only a pointer and the dimensions, not the
  // buffer's length.
  const std::uint64_t expected = encoder.width * encoder.height * 4;
  if (bgra.size() != expected)
    return std::unexpected(fmt::format("BGRA buffer size mismatch: got {} bytes, expected {} bytes ({}x{}x4)",
                                       bgra.size(), expected, encoder.width, encoder.height));
  // The fault test stands first, so that an armed fault short-circuits the native call.
  if (fault::armed("writer:append") ||
      encoder.api().add_frame(encoder.handle(), bgra.data(), static_cast<int>(encoder.width),
                              static_cast<int>(encoder.height), timestamp_ms) == 0)
    return std::unexpected(fmt::format("Failed to encode frame {}", encoder.frames));
  // Counted only after success, so the number in a failure text is that of the frames accepted
  // before it: a failure on the very first frame reports 0.
  ++encoder.frames;
  if (encoder.frames % 30 == 0) fmt::print(stdout, "   Encoded {} frames\n", encoder.frames);
  return {};
}

std::expected<SnapshotFrameTimings, std::string> encode_webview_snapshot_frame(AvFoundationEncoder& encoder,
                                                                               FwWindowRef window,
                                                                               std::int64_t timestamp_ms) {
  // The writer fills the five timings through pointers; on failure they are discarded with the
  // local record.
  SnapshotFrameTimings t;
  if (encoder.api().add_window_frame(encoder.handle(), window, static_cast<int>(encoder.width),
                                     static_cast<int>(encoder.height), timestamp_ms, &t.readiness_wait_ms,
                                     &t.capture_ms, &t.copy_ms, &t.append_ms, &t.total_ms) == 0)
    return std::unexpected(fmt::format("Failed to encode WKWebView snapshot frame {}", encoder.frames));
  ++encoder.frames;
  if (encoder.frames % 30 == 0) fmt::print(stdout, "   Encoded {} frames\n", encoder.frames);
  return t;
}

std::optional<std::string> encoder_failure(const AvFoundationEncoder& encoder) {
  if (fault::armed("writer:append")) return std::string("injected fault at writer:append");
  return writer_error(encoder.api(), encoder.handle());
}

// Taking the encoder by value ends its use for the caller. The order of the steps matters: the
// failure text is read from the handle, so it must be fetched before the destroy, which runs
// whether or not the finish succeeded.
std::expected<void, std::string> finish_video_encoder(AvFoundationEncoder encoder, std::string* cause,
                                                      bool keep_streams) {
  fmt::print(stdout, "🏁 Finishing encoding ({} frames)...\n", encoder.frames);
  std::fflush(stdout);
  const VideoWriterApi& api = encoder.api();
  if (!keep_streams) api.cache_invalidate();
  // Taken out of the object so that its destructor doesn't destroy the handle a second time;
  // `encoder.frames` stays readable for the last message.
  VideoEncoder* handle = encoder.take_handle();
  const int finished = api.finish(handle);
  if (!finished && cause) {
    // `cause` keeps its old content when the writer has no text, so callers can start with an
    // empty string and test for that.
    if (auto text = writer_error(api, handle)) *cause = *text;
  }
  api.destroy(handle);
  if (!finished) return std::unexpected(std::string("Failed to finish encoding"));
  fmt::print(stdout, "✅ Encoding complete! {} frames written\n", encoder.frames);
  std::fflush(stdout);
  return {};
}

}  // namespace fw::encoder
