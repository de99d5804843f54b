/*
 * Takes single samples from a window's capture stream behind a replaceable interface, and supplies
 * the native implementation and the real clock as process-wide objects. A snapshot checks the
 * size, makes one native call, takes ownership of the sample that came back and then judges
 * counter and status, so a refused sample is released on the way out.
 */
#include "editor_window_capture/capture_source.h"

#include <fmt/format.h>

#include <thread>

namespace fw::editor_window_capture {
namespace {

class NativeCaptureSource final : public CaptureSource {
 public:
  std::int32_t snapshot_unique_sample(FwWindowRef window, std::uint64_t after_counter, std::int32_t width,
                                      std::int32_t height, std::int32_t timeout_ms, FwSampleBuffer** sample,
                                      std::uint64_t* counter, std::int32_t* status) override {
    return sck_stream_snapshot_unique_sample(window, after_counter, width, height, timeout_ms, sample, counter, status);
  }
  void retain(FwSampleBuffer* sample) override { sck_retain_sample_buffer(sample); }
  void release(FwSampleBuffer* sample) override { sck_release_sample_buffer(sample); }
  void teardown(FwWindowRef window) override { sck_teardown_stream(window); }
};

// 2^31, the first width or height that no longer fits the signed 32-bit parameters of the native
// call; 2147483647 still passes.
constexpr std::uint32_t kSignedLimit = 1u << 31;

}  // namespace

CaptureSource& native_capture_source() {
  static NativeCaptureSource source;
  return source;
}

std::string_view status_name(std::int32_t status) {
  switch (status) {
    case 0: return "Complete";
    case 1: return "Idle";
    case 2: return "Blank";
    case 3: return "Suspended";
    case 4: return "Stopped";
    default: return "Unknown";
  }
}

std::expected<StreamSnapshot, std::string> snapshot(CaptureSource& source, FwWindowRef window,
                                                    std::uint64_t after_counter, std::uint32_t width,
                                                    std::uint32_t height, std::int32_t wait_ms) {
  if (width >= kSignedLimit) return std::unexpected(std::string("native sample width is too large"));
  if (height >= kSignedLimit) return std::unexpected(std::string("native sample height is too large"));
  FwSampleBuffer* raw = nullptr;
  std::uint64_t counter = 0;
  std::int32_t status = -1;
  const std::int32_t ok = source.snapshot_unique_sample(window, after_counter, static_cast<std::int32_t>(width),
                                                        static_cast<std::int32_t>(height), wait_ms, &raw, &counter,
                                                        &status);
  // Owned before the checks below, so every early return releases the reference; a null pointer
  // gives an empty hold.
  SampleHold sample(source, raw);
  // The counter must move strictly: with after_counter 5, a delivered 5 is refused even when the
  // call reports success, and 6 passes.
  if (ok == 0 || counter <= after_counter)
    return std::unexpected(
        fmt::format("SCK did not deliver a native compositor sample newer than counter {}", after_counter));
  if (status < 0 || status > 4) return std::unexpected(fmt::format("unknown native SCK snapshot status {}", status));
  if (has_pixels(status) && !sample)
    return std::unexpected(
        fmt::format("SCK native slot {} reported {} without a retained sample", counter, status_name(status)));
  // A blank, suspended or stopped frame may still arrive with a buffer. Releasing it here keeps
  // the rule that a returned snapshot has a sample exactly when has_pixels(status) holds.
  if (!has_pixels(status)) sample.reset();
  return StreamSnapshot{counter, std::move(sample), status};
}

const Clock& system_clock() {
  static const Clock clock{[] { return std::chrono::steady_clock::now(); },
                           [](std::chrono::steady_clock::time_point deadline) {
                             std::this_thread::sleep_until(deadline);  // resumes after an interruption
                           }};
  return clock;
}

}  // namespace fw::editor_window_capture
