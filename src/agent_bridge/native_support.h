// Small services behind the native agent commands: the delayed exit and the lookups of a window
// that was just placed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent_bridge/bridge_host.h"
#include "capture/capture_types.h"
#include "capture/displays.h"
#include "common/json.h"

namespace fw::agent_bridge {

// A follow-up for a command's reply: 250 ms after the reply was written (or failed), asks the event
// loop to exit. Runs its wait on a thread of its own, so no pool worker sleeps. `host` must live until
// the process ends.
std::function<void()> exit_after_delay(BridgeHost& host);

// The first live window whose id equals `window_id`; none without an id.
std::optional<fw::capture::CaptureTarget> find_live_window_by_id(std::optional<std::uint32_t> window_id,
                                                                 std::span<const fw::capture::CaptureTarget> live);
// `earlier` when it holds a window; otherwise, with a label, the first live window (list order)
// whose id is the number of one of the application's own windows labelled exactly `label`
// (`own_labels_by_number`: window number -> label, read on the main thread by the caller).
std::optional<fw::capture::CaptureTarget> find_own_live_window_by_label(
    std::optional<fw::capture::CaptureTarget> earlier, const std::optional<std::string>& label,
    const std::map<std::uint32_t, std::string>& own_labels_by_number,
    std::span<const fw::capture::CaptureTarget> live);

// The placed window as the agent view lists it (window_target_json with its measured scale, if any);
// JSON null without a window.
json::Value placed_window_json(const std::optional<fw::capture::CaptureTarget>& window,
                               const std::vector<fw::capture::DisplayInfo>& displays);

}  // namespace fw::agent_bridge
