/*
 * The two lookups chain: the result of the search by id goes in as `earlier` of the search by
 * label, and whichever window comes out is rendered by placed_window_json. They keep no state and
 * enumerate nothing; the caller supplies the live list, the labels and the displays. The delayed
 * exit stands apart from them.
 */
#include "agent_bridge/native_support.h"

#include <chrono>
#include <thread>

#include "capture/agent_sources.h"

namespace fw::agent_bridge {

std::function<void()> exit_after_delay(BridgeHost& host) {
  return [&host] {
    std::thread([&host] {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      host.exit_app();
    }).detach();
  };
}

std::optional<fw::capture::CaptureTarget> find_live_window_by_id(std::optional<std::uint32_t> window_id,
                                                                 std::span<const fw::capture::CaptureTarget> live) {
  if (!window_id) return std::nullopt;
  for (const auto& window : live) {
    if (window.id == *window_id) return window;
  }
  return std::nullopt;
}

std::optional<fw::capture::CaptureTarget> find_own_live_window_by_label(
    std::optional<fw::capture::CaptureTarget> earlier, const std::optional<std::string>& label,
    const std::map<std::uint32_t, std::string>& own_labels_by_number,
    std::span<const fw::capture::CaptureTarget> live) {
  // An id match wins over the label: with window 10 already found, the label "editor-1" of window
  // 20 is not looked at.
  if (earlier) return earlier;
  if (!label) return std::nullopt;
  for (const auto& window : live) {
    const auto own = own_labels_by_number.find(window.id);
    if (own != own_labels_by_number.end() && own->second == *label) return window;
  }
  return std::nullopt;
}

json::Value placed_window_json(const std::optional<fw::capture::CaptureTarget>& window,
                               const std::vector<fw::capture::DisplayInfo>& displays) {
  if (!window) return nullptr;
  const auto scales = fw::capture::window_point_pixel_scales({*window});
  const auto scale = scales.find(window->id);
  // A window without a measured scale is passed on with nullopt, not with an assumed 1.0.
  return fw::capture::window_target_json(*window, displays,
                                         scale == scales.end() ? std::nullopt : std::optional<double>(scale->second));
}

}  // namespace fw::agent_bridge
