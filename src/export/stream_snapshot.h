// The core's wrappers over the window capture stream's copies: a frame of the window's stream into
// a new BGRA buffer of exactly width × height × 4 bytes. Blocking for at most the time-out; any
// thread but the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "sck.h"

namespace fw::exports {

// The copy functions, as the native layer exports them (tests pass fakes).
using StreamCopy = std::int32_t (*)(FwWindowRef window, std::int32_t width, std::int32_t height, std::uint8_t* dst,
                                    std::int32_t dst_len, std::int32_t timeout_ms);
using StreamCopyAfter = std::int32_t (*)(FwWindowRef window, std::uint64_t after_counter, std::int32_t width,
                                         std::int32_t height, std::uint8_t* dst, std::int32_t dst_len,
                                         std::int32_t timeout_ms);

inline constexpr std::int32_t kAfterCounterTimeoutMs = 32;

// `snapshot_stream_bgra`: with `timeout_ms` of 100 or more a frame delivered after the call (or the
// latest at the limit), with less any fresh frame. "Snapshot buffer size overflow" when the buffer
// does not fit the native call's length; "SCStream snapshot failed" otherwise.
std::expected<std::vector<std::uint8_t>, std::string> snapshot_stream_bgra(FwWindowRef window, std::uint32_t width,
                                                                           std::uint32_t height,
                                                                           std::uint32_t timeout_ms,
                                                                           StreamCopy copy = &sck_stream_snapshot_to_bgra,
                                                                           std::vector<std::uint8_t> buffer = {});

// `snapshot_stream_after_counter`: the first frame after `counter`, 32 ms at most. "Snapshot buffer
// size overflow", "SCStream snapshot (after counter) failed".
std::expected<std::vector<std::uint8_t>, std::string> snapshot_stream_after_counter(
    FwWindowRef window, std::uint64_t counter, std::uint32_t width, std::uint32_t height,
    StreamCopyAfter copy = &sck_snapshot_after_counter, std::vector<std::uint8_t> buffer = {});

}  // namespace fw::exports
