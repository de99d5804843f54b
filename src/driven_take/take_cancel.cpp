/*
 * Waits in slices of at most 40 ms, so a raised cancel flag ends even a long wait at the next
 * slice.
 */
#include "driven_take/take_cancel.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace fw::driven_take {

void sleep_take_slice(std::uint64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::expected<void, std::string> cancellable_take_sleep(std::uint64_t ms, const TakeSliceSleep& sleep) {
  std::uint64_t remaining = ms;
  while (true) {
    if (TAKE_CANCEL_REQUESTED.load()) return std::unexpected(std::string(kTakeCancelledText));
    // Tested after the flag, so a cancel during the last slice wins.
    if (remaining == 0) return {};
    const std::uint64_t slice = std::min<std::uint64_t>(remaining, 40);
    sleep(slice);
    remaining -= slice;
  }
}

}  // namespace fw::driven_take
