// The take's cancellation flag and its only way of waiting. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace fw::driven_take {

inline constexpr std::string_view kTakeCancelledText = "The take was cancelled";

// Lowered by the take job service when it registers a take, raised to cancel it; the take only reads it.
inline std::atomic<bool> TAKE_CANCEL_REQUESTED{false};

// Sleeps one slice of at most 40 ms; replaceable so tests can count slices.
using TakeSliceSleep = std::function<void(std::uint64_t ms)>;
void sleep_take_slice(std::uint64_t ms);

// Waits `ms` in slices of at most 40 ms, checking the flag before each slice and after the last: 0 ms
// is a pure check. Error kTakeCancelledText.
std::expected<void, std::string> cancellable_take_sleep(std::uint64_t ms,
                                                        const TakeSliceSleep& sleep = sleep_take_slice);

}  // namespace fw::driven_take
