// The readiness probe of render snapshots: a band of P rows above the picture in which the render
// page draws the source frame number as 32 light or dark cells (a 1010 marker, 20 bits of the
// number, a check byte). The decoder reads the band, compares the number with the frame it expected
// and answers the picture with the band cut off. Pure apart from the debug dump; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fw::exports {

inline constexpr std::uint32_t kProbeFrameMask = 0xFFFFF;  // frame numbers compare modulo 2^20

// The 20-bit number of a valid probe in `snapshot` (width × (probe_rows + height) BGRA pixels, rows
// from the top), or none: no probe, too small a buffer, a wrong marker or a wrong check byte.
std::optional<std::uint32_t> read_readiness_probe(std::span<const std::uint8_t> snapshot, std::size_t width,
                                                  std::size_t height, std::size_t probe_rows);

// Takes the snapshot over. probe_rows 0: answers it unchanged. A probe that encodes
// `expected_frame` (modulo 2^20): answers exactly 4 × width × height bytes, the rows below the band.
// Otherwise "readiness probe mismatch: expected source frame <n>, decoded None|Some(<v>), y<row>=<bits>
// …", after writing the debug dump when FRAMEWELL_READINESS_PROBE_DUMP is exactly "1".
std::expected<std::vector<std::uint8_t>, std::string> decode_readiness_probe(std::vector<std::uint8_t> snapshot,
                                                                             std::size_t width, std::size_t height,
                                                                             std::size_t probe_rows,
                                                                             std::uint64_t expected_frame);

// The same in place: on success `snapshot` is cut to the picture; on failure it is left as it was.
std::expected<void, std::string> crop_readiness_probe(std::vector<std::uint8_t>& snapshot, std::size_t width,
                                                      std::size_t height, std::size_t probe_rows,
                                                      std::uint64_t expected_frame);

// The dump of a mismatching snapshot: "<temp>/framewell-readiness-probe-frame-<expected>.ppm" (P6,
// red green blue, alpha dropped), replacing an earlier file; "[readiness-probe] wrote debug dump
// <path>" or "… failed to write debug dump <path>: <error>" on standard error. Nothing when the
// buffer does not hold the width × rows pixels.
void write_readiness_probe_dump(std::span<const std::uint8_t> snapshot, std::size_t width, std::size_t rows,
                                std::uint64_t expected_frame);

}  // namespace fw::exports
