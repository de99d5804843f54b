/*
 * Receives the samples of a running capture and routes them by output type. Both kinds first need
 * a clock, and the arrival time read from it dates audio chunks and serves as the fallback for
 * video. Screen frames pass the status and size checks, may be offered to the preview, and then
 * move into the encoder channel; audio is converted to stereo floats and offered to the recorder
 * channel. Progress and first-sample times live in shared cells, while the logged-once flags and
 * the preview timer belong to the whole process.
 */
#include "screen_capture/capture_stream_output.h"

#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/console_lines.h"

namespace fw::screen_capture {
namespace {

using fw::say;

// Process-wide: logged-once flags of the audio format and buffer list, the accepted-chunk counter
// and the time of the last preview offer. Not reset between recordings.
struct ProcessAudioLog {
  std::atomic<bool> format_logged{false};
  std::atomic<bool> buffers_logged{false};
  std::atomic<std::uint64_t> chunks{0};
};
ProcessAudioLog& process_audio_log() {
  static ProcessAudioLog log;
  return log;
}
struct PreviewOfferTime {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> last;  // guarded by mutex
};
PreviewOfferTime& preview_offer_time() {
  static PreviewOfferTime time;
  return time;
}

// Reads 16-bit signed samples unless told 32-bit float, so the caller must have ruled out other
// formats. The integer division ignores trailing bytes that do not fill a sample. Dividing by
// 32768 maps -32768 to -1.0 and 16384 to 0.5.
std::vector<float> to_floats(const AudioBuffer& buffer, std::uint32_t bits, bool is_float) {
  std::vector<float> values;
  if (is_float && bits == 32) {
    values.resize(buffer.data.size() / 4);
    std::memcpy(values.data(), buffer.data.data(), values.size() * 4);
  } else {
    values.resize(buffer.data.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::int16_t v;
      std::memcpy(&v, buffer.data.data() + i * 2, 2);
      values[i] = static_cast<float>(v) / 32768.0f;
    }
  }
  return values;
}

}  // namespace

void reset_preview_offer_clock() {
  PreviewOfferTime& offer = preview_offer_time();
  std::lock_guard lock(offer.mutex);
  offer.last.reset();
}

std::int64_t media_time_ns(MediaTime time) {
  if (time.timescale <= 0) return 0;
  // The product can exceed 64 bits long before the quotient does, hence the wide type. The
  // division truncates: value 1 at timescale 3 gives 333333333.
  const __int128 ns = static_cast<__int128>(time.value) * 1'000'000'000 / time.timescale;
  return static_cast<std::int64_t>(ns);
}

std::optional<std::vector<float>> interleaved_stereo(const std::vector<AudioBuffer>& buffers, std::uint32_t channels,
                                                     std::uint32_t bits, bool is_float) {
  const bool supported = (is_float && bits == 32) || (!is_float && bits == 16);
  if (!supported) {
    fw::warn(fmt::format("⚠️ Unexpected audio format: {} bits, is_float: {}\n", bits, is_float));
    return std::nullopt;
  }
  std::vector<std::vector<float>> lists;
  for (const AudioBuffer& buffer : buffers) {
    // One empty buffer discards the whole sample, even when another buffer holds data.
    if (buffer.data.empty()) return std::nullopt;
    lists.push_back(to_floats(buffer, bits, is_float));
  }
  std::vector<float> out;
  // Planar layout, one channel per buffer: the first two become left and right and further buffers
  // are ignored. The shorter one sets the length, so neither index runs past its end.
  if (lists.size() >= 2 && buffers[0].channels == 1) {
    const std::size_t frames = std::min(lists[0].size(), lists[1].size());
    out.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
      out.push_back(lists[0][i]);
      out.push_back(lists[1][i]);
    }
    return out;
  }
  // Needs at least one buffer; handle_stream_output returns earlier when the list is empty.
  const std::vector<float>& data = lists.front();
  if (channels == 1) {
    out.reserve(data.size() * 2);
    for (float v : data) {
      out.push_back(v);
      out.push_back(v);
    }
  } else if (channels == 2) {
    out = data;
  } else {
    // Keeps the first two channels of each group: with six channels the output takes indices 0, 1,
    // 6, 7 and so on. A last group of a single value is doubled, so the result stays in pairs.
    for (std::size_t at = 0; at < data.size(); at += channels) {
      const std::size_t left = data.size() - at;
      out.push_back(data[at]);
      out.push_back(left >= 2 ? data[at + 1] : data[at]);
    }
  }
  return out;
}

void CaptureStreamOutput::handle_stream_output(StreamSample sample, int output_type) const {
  std::uint64_t arrival_ms = 0;
  {
    std::lock_guard lock(clock->mutex);
    // Without a clock there is no time zero to stamp against, so the sample is dropped before it
    // touches a counter or a first-sample cell.
    if (!clock->value) return;
    arrival_ms = recording::clock_ms_now(*clock->value);
  }
  if (output_type == static_cast<int>(StreamOutputType::screen)) {
    // A sample that carries no status is accepted; only an explicit status other than complete or
    // started rejects it.
    if (sample.status && *sample.status != FrameStatus::complete && *sample.status != FrameStatus::started) return;
    if (!sample.frame) return;
    const int width = sample.frame.width(), height = sample.frame.height(), stride = sample.frame.stride();
    if (width < 2 || height < 2) return;

    if (preview_capturing && preview_capturing->load()) {
      PreviewOfferTime& offer = preview_offer_time();
      // If another thread holds the timer, this frame skips the preview instead of making the
      // capture thread wait.
      std::unique_lock lock(offer.mutex, std::try_to_lock);
      if (lock.owns_lock()) {
        const auto now = std::chrono::steady_clock::now();
        if (!offer.last || now - *offer.last >= std::chrono::milliseconds(120)) {
          // The time is set before the offer, so a frame the preview channel refuses still uses up
          // the 120 ms interval. The offer gets its own handle, since sample.frame is moved to the
          // encoder further down.
          offer.last = now;
          preview_frames.try_send(encoder::SampleHandle::retain(sample.frame.get()));
        }
      }
    }

    const std::int64_t pts_ns = media_time_ns(sample.pts);
    bool first = false;
    {
      std::lock_guard lock(first_video_pts_ns->mutex);
      if (!first_video_pts_ns->value) {
        first_video_pts_ns->value = pts_ns;
        first = true;
      }
    }
    if (first) {
      if (sample.display_time) {
        const auto display_ns = static_cast<std::int64_t>(recording::host_time_to_ns(*sample.display_time));
        say(fmt::format("capture clock probe: pts_minus_display_ms={:.3f}\n",
                        static_cast<double>(pts_ns - display_ns) / 1'000'000.0));
      }
      say(fmt::format("📐 SCK pixel buffer dimensions: {}x{} (bytes_per_row={}) — zero-copy path, pts={}ns\n", width,
                      height, stride, pts_ns));
    }

    // Arrival time stands in when the presentation time is not positive or has no valid timescale.
    // Otherwise the presentation time is taken as a host time: 10.5 s against an anchor of 10 s
    // gives 500 ms. The clock is checked again because the lock was released in between and the
    // cell may have been emptied.
    std::uint64_t timestamp = arrival_ms;
    if (sample.pts.value > 0 && sample.pts.timescale > 0) {
      std::lock_guard lock(clock->mutex);
      if (clock->value) timestamp = recording::clock_ms_from_host_ns(*clock->value, static_cast<std::uint64_t>(pts_ns));
    }
    // The capture never waits for the encoder: a full channel gives up its oldest frame (the
    // encoder thread reports how many at the end).
    if (video_samples.offer_replacing_oldest({std::move(sample.frame), timestamp}) != audio::Offer::sent) return;
    std::uint64_t count = 0;
    {
      std::lock_guard lock(captured_frames->mutex);
      // Only frames the channel accepted reach this counter. The value is copied out so that the
      // log line is written after the lock is released.
      count = ++captured_frames->value;
    }
    if (count % 60 == 0) say(fmt::format("   📹 Captured {} frames\n", count));
    return;
  }
  if (output_type != static_cast<int>(StreamOutputType::audio)) return;

  {
    bool first = false;
    // The presentation time of audio serves only the first-sample cell and its log line; chunks
    // are stamped with arrival_ms.
    const std::int64_t pts_ns = media_time_ns(sample.pts);
    {
      std::lock_guard lock(first_audio_pts_ns->mutex);
      if (!first_audio_pts_ns->value) {
        first_audio_pts_ns->value = pts_ns;
        first = true;
      }
    }
    if (first) say(fmt::format("🎤 First audio sample pts={}ns\n", pts_ns));
  }
  if (!sample.format) return;
  const AudioFormat& format = *sample.format;
  ProcessAudioLog& log = process_audio_log();
  // The exchange lets exactly one thread see false, so concurrent callers cannot log the format
  // twice.
  if (!log.format_logged.exchange(true)) {
    std::string text = "🎤 ACTUAL Audio Format from ScreenCaptureKit:\n";
    if (format.is_audio) {
      if (format.sample_rate > 0) text += fmt::format("   Sample Rate: {} Hz\n", format.sample_rate);
      if (format.channels != 0) text += fmt::format("   Channels: {}\n", format.channels);
      if (format.bits_per_channel != 0) text += fmt::format("   Bits Per Channel: {}\n", format.bits_per_channel);
      text += fmt::format("   Format Flags: 0x{:x}\n", format.flags);
      text += fmt::format("   Is Float: {}\n", (format.flags & kAudioFormatFlagIsFloat) != 0);
      if (format.bytes_per_frame != 0) text += fmt::format("   Bytes Per Frame: {}\n", format.bytes_per_frame);
    }
    say(text);
  }
  // A channel count of 0 becomes 2, which also keeps the group loop in interleaved_stereo from
  // stepping by zero.
  const std::uint32_t channels = format.is_audio && format.channels != 0 ? format.channels : 2;
  const std::uint32_t bits = format.is_audio && format.bits_per_channel != 0 ? format.bits_per_channel : 32;
  const bool is_float = format.is_audio && (format.flags & kAudioFormatFlagIsFloat) != 0;
  if (sample.buffers.empty()) return;
  if (!log.buffers_logged.exchange(true)) {
    std::string text = fmt::format("🔊 Audio Buffer List Info:\n   Number of buffers: {}\n", sample.buffers.size());
    for (std::size_t i = 0; i < sample.buffers.size(); ++i)
      text += fmt::format("   Buffer {}: {} channels, {} bytes\n", i, sample.buffers[i].channels,
                          sample.buffers[i].data.size());
    say(text);
  }
  std::optional<std::vector<float>> samples = interleaved_stereo(sample.buffers, channels, bits, is_float);
  if (!samples) return;
  {
    std::lock_guard lock(first_audio_chunk_ms->mutex);
    if (!first_audio_chunk_ms->value) {
      first_audio_chunk_ms->value = arrival_ms;
      say(fmt::format("🎤 First audio chunk at {}ms\n", arrival_ms));
    }
  }
  // Set before the offer, so the time advances even when the channel is full or closed.
  last_audio_chunk_ms->set(arrival_ms);
  // Counted before the samples are moved into the chunk; two floats make one frame.
  const std::uint64_t frames = samples->size() / 2;
  audio::AudioChunk chunk{std::move(*samples), frames, static_cast<std::int64_t>(arrival_ms)};
  switch (system_audio.offer(std::move(chunk))) {
    case audio::Offer::sent: {
      const std::uint64_t count = ++log.chunks;
      if (count % 50 == 0) say(fmt::format("🎤 Captured {} audio chunks ({} samples in latest)\n", count, frames));
      break;
    }
    case audio::Offer::full:
      fw::warn("⚠️ Audio buffer full, dropping audio\n");
      break;
    case audio::Offer::closed:
      break;
  }
}

}  // namespace fw::screen_capture
