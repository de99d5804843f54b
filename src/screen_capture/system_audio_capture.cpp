/*
 * Opens a PulseAudio record stream, then reads it on a thread that stamps each chunk and hands it
 * to the stored output. start() fills in the stream and the output before the thread exists, and
 * stop() joins the thread before it releases either, so run() uses both without a lock. A failed
 * read ends the thread, but the object keeps its stream and output until it is stopped or
 * destroyed.
 */
#include "screen_capture/system_audio_capture.h"

#include <fmt/core.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdio>
#include <vector>

#include "common/console_lines.h"
#include "recording_clock/recording_clock.h"

namespace fw::screen_capture {

namespace {
constexpr std::uint32_t kRate = 48'000;
constexpr std::uint32_t kChannels = 2;
constexpr std::size_t kChunkFrames = 480;  // 10 ms
}  // namespace

struct SystemAudioCapture::Stream {
  pa_simple* handle = nullptr;
  ~Stream() {
    if (handle) pa_simple_free(handle);
  }
};

std::expected<std::unique_ptr<SystemAudioCapture>, std::string> SystemAudioCapture::start(CaptureStreamOutput output,
                                                                                          const std::string& source) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // One fragment is 480 frames * 2 channels * 4 bytes = 3840 bytes, the same amount run() asks for
  // in each read.
  attr.fragsize = static_cast<std::uint32_t>(kChunkFrames * kChannels * sizeof(float));
  int error = 0;
  const std::string device = source.empty() ? "@DEFAULT_MONITOR@" : source;
  pa_simple* handle = pa_simple_new(nullptr, "Framewell", PA_STREAM_RECORD, device.c_str(), "System audio", &spec,
                                    nullptr, &attr, &error);
  if (!handle) return std::unexpected(fmt::format("system audio: cannot record {}: {}", device, pa_strerror(error)));
  std::unique_ptr<SystemAudioCapture> capture(new SystemAudioCapture());
  capture->stream_ = std::make_unique<Stream>();
  capture->stream_->handle = handle;
  capture->output_ = std::move(output);
  capture->thread_ = std::thread([raw = capture.get()] { raw->run(); });
  return capture;
}

SystemAudioCapture::~SystemAudioCapture() { stop(); }

void SystemAudioCapture::stop() {
  stop_.store(true);
  // The flag is looked at between reads, so this waits for a read in progress to return. On a
  // repeated call the thread is no longer joinable and the join is skipped.
  if (thread_.joinable()) thread_.join();
  stream_.reset();
  output_ = CaptureStreamOutput{};
}

void SystemAudioCapture::run() {
  const AudioFormat format{true, static_cast<double>(kRate), kChannels, 32, kAudioFormatFlagIsFloat,
                           kChannels * static_cast<std::uint32_t>(sizeof(float))};
  while (!stop_.load()) {
    // Allocated anew on each pass because the sample takes the buffer over by move.
    std::vector<std::uint8_t> bytes(kChunkFrames * kChannels * sizeof(float));
    int error = 0;
    if (pa_simple_read(stream_->handle, bytes.data(), bytes.size(), &error) < 0) {
      fw::warn(fmt::format("❌ System audio stream stopped: {}\n", pa_strerror(error)));
      return;
    }
    const pa_usec_t latency_us = pa_simple_get_latency(stream_->handle, &error);
    const std::uint64_t now = recording::host_time_now();
    const std::uint64_t latency_ns = static_cast<std::uint64_t>(latency_us) * 1000;
    // The subtraction is unsigned and would wrap if the latency exceeded the clock. With now =
    // 5,000,000,000 ns and a latency of 20,000 us, the stamp is 4,980,000,000 ns.
    const std::uint64_t captured = now > latency_ns ? now - latency_ns : 0;
    StreamSample sample;
    sample.pts = {static_cast<std::int64_t>(captured), 1'000'000'000};
    sample.format = format;
    sample.buffers.push_back({kChannels, std::move(bytes)});
    output_.handle_stream_output(std::move(sample), static_cast<int>(StreamOutputType::audio));
  }
}

}  // namespace fw::screen_capture
