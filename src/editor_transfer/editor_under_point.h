// The editor-under-point search: which other editor window lies under a point given in the source
// window's content coordinates, and the hover report `preview_timeline_transfer` sends to every page
// while a timeline selection is dragged out of an editor.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "editor/editor_system.h"
#include "editor_transfer/transfer_windows.h"

namespace fw::editor_transfer {

inline constexpr std::string_view kHoverEvent = "timeline-transfer-hover";
inline constexpr std::int64_t kUnorderedKey = INT64_MAX;

// The editor found: its "editor-<n>" label and the point in desktop logical points.
struct EditorHit {
  std::string target_label;
  double x = 0, y = 0;
};

// Main thread. `client_x`, `client_y`: logical points from the top left of the source window's
// content area. Nothing when the point lies in the source window itself or over no editor; a
// parked editor's shell counts as its editor. Errors: "Invalid drop position", or the text of a
// failed geometry query.
std::expected<std::optional<EditorHit>, std::string> find_editor_under_point(editor::EditorSystem& editors,
                                                                              TransferWindows& windows,
                                                                              std::string_view source_label,
                                                                              double client_x, double client_y);

// The desktop point (logical) in the content coordinates of window `label`: {x, y} with each null
// when not finite. Main thread; error: the failed query's text.
std::expected<std::pair<json::Value, json::Value>, std::string> to_content_point(TransferWindows& windows,
                                                                                 std::string_view label, double x,
                                                                                 double y);

// `preview_timeline_transfer`: emits "timeline-transfer-hover" to every window with {targetLabel,
// x, y, itemCount}, or null when a coordinate is absent, no editor is under the point or the hit's
// window does not exist (a parked shell). Main thread.
std::expected<void, std::string> preview_timeline_transfer(editor::EditorSystem& editors, TransferWindows& windows,
                                                           std::string_view source_label,
                                                           std::optional<double> client_x,
                                                           std::optional<double> client_y, std::uint64_t item_count);

}  // namespace fw::editor_transfer
