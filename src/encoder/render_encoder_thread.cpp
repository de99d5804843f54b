#include "encoder/render_encoder_thread.h"

#include <fmt/core.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <deque>
#include <limits>
#include <utility>

#include "common/atomic_file.h"
#include "common/console_lines.h"

namespace fw::encoder {
namespace {

struct Texts {
  const char* creation;     // with the error
  const char* audio_track;  // with the error
  bool composition;
};


void count_frame(std::uint64_t& frames) {
  ++frames;
  if (frames % 30 == 0) say(fmt::format("   📹 Encoded {} frames\n", frames));
}

// The frame times the writer took last, so that a frame sent again after a failed reply (an engine
// retry renders frame F again with F's time) is answered without a second append, which the writer
// would refuse for good. A time it never took is offered to the writer as usual.
class AppendedTimes {
 public:
  bool contains(std::uint64_t timestamp_ms) const {
    return std::find(times_.begin(), times_.end(), timestamp_ms) != times_.end();
  }
  void add(std::uint64_t timestamp_ms) {
    times_.push_back(timestamp_ms);
    if (times_.size() > kKept) times_.pop_front();
  }

 private:
  static constexpr std::size_t kKept = 64;  // far more than a retry's rewind ever resends
  std::deque<std::uint64_t> times_;
};

// Appends one BGRA frame unless its time was appended already.
Ack append_frame(AvFoundationEncoder& encoder, AppendedTimes& appended, const std::vector<std::uint8_t>& pixels,
                 std::uint64_t timestamp_ms, std::uint64_t& frames) {
  if (appended.contains(timestamp_ms)) return Ack{};
  auto result = encode_bgra_frame(encoder, pixels, static_cast<std::int64_t>(timestamp_ms));
  count_frame(frames);
  if (result) appended.add(timestamp_ms);
  return result;
}

// Answers the creation report, when there is one.
void report(std::optional<OneShotSender<Ack>>& created, Ack result) {
  if (created) created->send(std::move(result));
  created.reset();
}

// The file being written: a temporary sibling of the output, renamed over it once finished and
// removed when the export ends any other way, so that no half-written video ever carries the name.
class PartialFile {
 public:
  explicit PartialFile(const std::string& output) : output_(output), path_(temporary_sibling(output)) {}
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() {
    std::error_code ignored;
    if (!kept_) std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::expected<void, std::string> keep() {
    if (::rename(path_.c_str(), output_.c_str()) != 0)
      return std::unexpected(fmt::format("rename {} -> {}: {}", path_.string(), output_.string(), std::strerror(errno)));
    kept_ = true;
    return {};
  }

 private:
  std::filesystem::path output_, path_;
  bool kept_ = false;
};

void run(const Texts& texts, RenderEncoderSettings settings, EncoderCommandReceiver commands,
         std::optional<OneShotSender<Ack>> created, const VideoWriterApi& api) {
  PartialFile partial(settings.output_path);
  auto writer = settings.bitrate
                     ? create_video_encoder_with_bitrate(partial.path().string(), settings.width, settings.height,
                                                         settings.fps, *settings.bitrate, settings.color_space, api)
                     : create_video_encoder(partial.path().string(), settings.width, settings.height, settings.fps,
                                            settings.color_space, api);
  const auto fail_creation = [&](const std::string& cause) {
    warn(fmt::format(fmt::runtime(texts.creation), cause));
    report(created, std::unexpected(fmt::format("Failed to create encoder: {}", cause)));
  };
  if (!writer) {
    fail_creation(writer.error());
    return;  // dropping `commands` leaves pending commands unanswered
  }
  std::optional<AvFoundationEncoder> encoder(std::move(*writer));
  // A render is never written in the real-time recording form: without a requested rate it keeps the
  // writer's default rate but takes the offline preset and a front-indexed file.
  if (!settings.bitrate && api.use_offline_form(encoder->handle()) != 1) {
    fail_creation("Failed to choose the offline form");
    return;  // the encoder's destructor destroys the handle
  }
  if (settings.encoder_threads > 0 && api.set_thread_count &&
      api.set_thread_count(encoder->handle(), static_cast<int>(settings.encoder_threads)) != 1) {
    fail_creation("Failed to set the encoder's threads");
    return;
  }
  if (settings.add_audio_track) {
    say(fmt::format("🎵 Adding audio track: {} Hz, {} channels\n", settings.audio_sample_rate, settings.audio_channels));
    if (api.add_audio_track(encoder->handle(), static_cast<int>(settings.audio_sample_rate),
                            static_cast<int>(settings.audio_channels)) == 0) {
      warn(fmt::format(fmt::runtime(texts.audio_track), "Failed to add audio track"));
      report(created, std::unexpected(std::string("Failed to add audio track: Failed to add audio track")));
      return;  // the encoder's destructor destroys the handle
    }
    say("✅ Audio track added\n");
    if (texts.composition)
      say(fmt::format("🎵 Audio track added: {} Hz, {} channels\n", settings.audio_sample_rate,
                      settings.audio_channels));
  }
  report(created, Ack{});
  std::uint64_t frames = 0;
  AppendedTimes appended;
  while (std::optional<EncoderCommand> command = commands.recv()) {
    if (auto* bgra = std::get_if<BgraFrame>(&*command)) {
      Ack appended_frame = append_frame(*encoder, appended, bgra->pixels, bgra->timestamp_ms, frames);
      if (bgra->recycler) bgra->recycler->give(std::move(bgra->pixels));  // before the reply frees the capture
      bgra->reply.send(std::move(appended_frame));
    } else if (auto* rgba = std::get_if<RgbaFrame>(&*command)) {
      swap_red_blue(rgba->pixels);
      rgba->reply.send(append_frame(*encoder, appended, rgba->pixels, rgba->timestamp_ms, frames));
    } else if (auto* samples = std::get_if<AudioSamples>(&*command)) {
      const auto count = static_cast<int>(std::min<std::size_t>(samples->samples.size(),
                                                                std::numeric_limits<int>::max()));
      const int ok = api.add_audio_samples(encoder->handle(), samples->samples.data(), count,
                                           static_cast<std::int64_t>(samples->timestamp_ms));
      samples->reply.send(ok ? Ack{} : Ack(std::unexpected(std::string("Failed to add audio samples"))));
    } else if (auto* snapshot = std::get_if<WindowSnapshot>(&*command)) {
      auto result = encode_webview_snapshot_frame(*encoder, snapshot->window,
                                                  static_cast<std::int64_t>(snapshot->timestamp_ms));
      count_frame(frames);
      snapshot->reply.send(std::move(result));
    } else if (auto* finish = std::get_if<Finish>(&*command)) {
      auto finished = finish_video_encoder(std::move(*encoder), nullptr, settings.keeps_capture_streams);
      encoder.reset();
      if (finished) {
        if (auto kept = partial.keep(); !kept) finished = std::unexpected(kept.error());
      }
      finish->reply.send(finished ? std::expected<std::string, std::string>(settings.output_path)
                                  : std::unexpected(finished.error()));
      return;  // commands still queued are dropped with their replies
    }
  }
  // Channel closed without Finish: the encoder's destructor destroys the handle unfinished.
}

}  // namespace

void swap_red_blue(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

void run_render_encoder_thread(RenderEncoderSettings settings, EncoderCommandReceiver commands,
                               const VideoWriterApi& api) {
  static constexpr Texts texts{"Failed to create encoder: {}\n", "Failed to add audio track: {}\n", false};
  run(texts, std::move(settings), std::move(commands), std::nullopt, api);
}

void run_render_audio_encoder_thread(RenderEncoderSettings settings, EncoderCommandReceiver commands,
                                     std::optional<OneShotSender<Ack>> created, const VideoWriterApi& api) {
  static constexpr Texts texts{"❌ Failed to create encoder in thread: {}\n", "❌ Failed to add audio track: {}\n",
                               true};
  run(texts, std::move(settings), std::move(commands), std::move(created), api);
}

}  // namespace fw::encoder
