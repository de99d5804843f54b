// Compiling an agent's external action track against the live window list: every target bound to
// one window of another application, every action checked and placed on screen, the schedule
// sorted and checked for overlaps, and the whole sealed with the track hash. Answers the text of
// the first broken rule otherwise. No state of its own; any thread, several at once.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "external_action_driver/compiled_track.h"

namespace fw::external_action {

// The native Accessibility trust query (`framewell_external_action_is_trusted`): 1 when trusted,
// any other answer counts as not trusted. Called once per compilation, on the calling thread.
using AccessibilityTrustQuery = std::function<std::int32_t()>;

inline constexpr std::uint64_t kMaxTrackDurationMs = 1'200'000;
inline constexpr std::size_t kMaxTargets = 64;
inline constexpr std::size_t kMaxActions = 1000;
inline constexpr std::size_t kMaxTrackJsonBytes = 2'097'152;
inline constexpr double kMinActionableSide = 50;  // points

// Takes the track over; the live window list (`list_shareable_windows`, platform order) is only read.
std::expected<CompiledExternalActionTrack, std::string> compile_external_action_track(
    ExternalActionTrack track, std::span<const CaptureTarget> windows,
    const AccessibilityTrustQuery& is_trusted);

// The one window the target designates (a pointer into `windows`), or the resolver's message.
std::expected<const CaptureTarget*, std::string> resolve_external_target(
    const ExternalTarget& target, std::span<const CaptureTarget> windows);

}  // namespace fw::external_action
