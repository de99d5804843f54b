// The stop of a screen recording: takes the take out of the session slot, stops its sources in a
// fixed order, waits for its writer threads with bounded waits (encoder 10 s, WAV writers 5 s, each
// extra-area thread 10 s; a thread past its limit is detached and its file left as it is), aligns
// the audio to the video, writes the side documents, "metadata.json" and "meta.json", frees the
// lock and answers the video's path. Blocking; runs on a task-pool thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::recording {

// Emits an event with a JSON payload to every window.
using EmitToAll = std::function<std::expected<void, std::string>(std::string_view event, const json::OrderedValue& payload)>;

std::expected<std::string, std::string> finalize_recording(std::optional<std::uint64_t> expected_started_at_unix_ms,
                                                           const EmitToAll& emit);

// The stop behind `stop_recording`, for the tray's stop item and driven takes.
inline std::expected<std::string, std::string> poll_stop_recording(const EmitToAll& emit) {
  return finalize_recording(std::nullopt, emit);
}

// "⚠️  Mic capture-time offset" is warned from this lag on (ms, either sign).
inline constexpr std::int64_t kMicLagWarningMs = 501;
bool mic_lag_needs_warning(std::int64_t lag_ms);
// (a − b) ÷ 1,000,000 truncating toward zero; 0 when `a` is absent.
std::int64_t pts_lag_ms(std::optional<std::int64_t> a, std::int64_t b);

}  // namespace fw::recording
