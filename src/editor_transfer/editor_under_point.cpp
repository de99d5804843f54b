/*
 * Finds the editor under a drag point by bringing all geometry into desktop logical points, that
 * is, physical pixels divided by each window's own scale factor. The point is moved from the
 * source's content to the desktop, tested against the outer frame of each visible editor window,
 * and the frames it hits are sorted by stacking key and label. The hover report runs this search,
 * turns the point back into the target's content coordinates and emits the result. Nothing is
 * cached, so each call sees the windows as they are then.
 */
#include "editor_transfer/editor_under_point.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "editor/editor_payloads.h"
#include "shell/editor_labels.h"

namespace fw::editor_transfer {
namespace {

// A lower key is nearer the front. The label is the mapped "editor-<n>" one, even when the window
// hit is a parked shell.
struct Candidate {
  std::int64_t order_key = 0;
  std::string label;
};

// "editor-<n>" stays, "parked-editor-<n>" becomes "editor-<n>", anything else is no editor.
std::optional<std::string> editor_label_of(std::string_view label) {
  if (shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix)) return std::string(label);
  if (auto n = shell::parse_label_number_suffix(label, shell::kParkedEditorLabelPrefix))
    return fmt::format("editor-{}", *n);
  return std::nullopt;
}

// The stacking place when the window has one (a positive index), else last; without a native
// window the focused one comes first. A failed guarded query counts as no place.
std::int64_t order_key_of(TransferWindows& windows, std::string_view label) {
  // The outer optional is empty without a native window; the inner result fails when the query
  // did. Place 3 gives key 3, while place 0 or a failure gives `kUnorderedKey`.
  if (auto index = windows.ordered_index(label)) {
    if (*index && **index > 0) return **index;
    return kUnorderedKey;
  }
  auto focused = windows.is_focused(label);
  // The focused window gets 0, ahead of even stacking place 1. An unfocused one, or a failed focus
  // query, gets 1 and ties with the front place, so the label decides.
  return focused && *focused ? 0 : 1;
}

// JSON has no number for infinity or NaN.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

}  // namespace

std::expected<std::optional<EditorHit>, std::string> find_editor_under_point(editor::EditorSystem& editors,
                                                                              TransferWindows& windows,
                                                                              std::string_view source_label,
                                                                              double client_x, double client_y) {
  // Checked first because NaN fails each comparison below and would pass for a point over no
  // editor.
  if (!std::isfinite(client_x) || !std::isfinite(client_y)) return std::unexpected(std::string("Invalid drop position"));
  auto s = windows.scale_factor(source_label);
  if (!s) return std::unexpected(s.error());
  auto inner = windows.content_area(source_label);
  if (!inner) return std::unexpected(inner.error());
  // Both edges count as inside: content 800 pixels wide at scale 2 takes x from 0 to 400. The
  // source's title bar has a negative y and goes on to the search.
  if (client_x >= 0 && client_x <= inner->width / *s && client_y >= 0 && client_y <= inner->height / *s)
    return std::nullopt;
  // For example, content at pixel 300 with scale 1.5 starts at point 200, so `client_x` 950
  // becomes 1150.
  const double x = client_x + inner->x / *s;
  const double y = client_y + inner->y / *s;

  std::vector<Candidate> candidates;
  for (const auto& label : editors.shell.window_labels()) {
    auto mapped = editor_label_of(label);
    // Comparing the mapped label also skips a parked shell of the source itself.
    if (!mapped || *mapped == source_label) continue;
    // Payloads are looked up by the editor's label, the geometry below by the window's own.
    if (editor::is_background_only_window(editors.registries.payloads, *mapped)) continue;
    auto visible = windows.is_visible(label);
    // A failed visibility query only skips this window; a failed scale or frame query below ends
    // the whole search.
    if (!visible || !*visible) continue;
    auto s2 = windows.scale_factor(label);
    if (!s2) return std::unexpected(s2.error());
    auto frame = windows.outer_frame(label);
    if (!frame) return std::unexpected(frame.error());
    const double left = frame->x / *s2, top = frame->y / *s2;
    const double width = frame->width / *s2, height = frame->height / *s2;
    // Negated as a whole so that a NaN edge counts as outside.
    if (!(left <= x && x <= left + width && top <= y && y <= top + height)) continue;
    candidates.push_back({order_key_of(windows, label), std::move(*mapped)});
  }
  // The label as second key makes the result independent of the shell's list order. It compares as
  // text, so "editor-10" comes before "editor-2".
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.order_key != b.order_key) return a.order_key < b.order_key;
    return a.label < b.label;
  });
  if (candidates.empty()) return std::nullopt;
  return EditorHit{std::move(candidates.front().label), x, y};
}

std::expected<std::pair<json::Value, json::Value>, std::string> to_content_point(TransferWindows& windows,
                                                                                 std::string_view label, double x,
                                                                                 double y) {
  auto s = windows.scale_factor(label);
  if (!s) return std::unexpected(s.error());
  auto inner = windows.content_area(label);
  if (!inner) return std::unexpected(inner.error());
  // Uses the target's own scale: content at pixel 2000 with scale 2 starts at 1000, so desktop x
  // 1050 gives 50.
  return std::pair{finite_or_null(x - inner->x / *s), finite_or_null(y - inner->y / *s)};
}

std::expected<void, std::string> preview_timeline_transfer(editor::EditorSystem& editors, TransferWindows& windows,
                                                           std::string_view source_label,
                                                           std::optional<double> client_x,
                                                           std::optional<double> client_y, std::uint64_t item_count) {
  // Stays null unless a target with a page is found, and is emitted either way; only an error
  // returns without an event.
  json::Value payload = nullptr;
  if (client_x && client_y) {
    auto hit = find_editor_under_point(editors, windows, source_label, *client_x, *client_y);
    if (!hit) return std::unexpected(hit.error());
    // Comes before `to_content_point`, which asks for geometry under the editor's label, while the
    // hit may be a shell under its parked label.
    if (*hit && editors.shell.is_web_view_open((*hit)->target_label)) {
      auto point = to_content_point(windows, (*hit)->target_label, (*hit)->x, (*hit)->y);
      if (!point) return std::unexpected(point.error());
      payload = json::Value{{"targetLabel", (*hit)->target_label},
                            {"x", std::move(point->first)},
                            {"y", std::move(point->second)},
                            {"itemCount", item_count}};
    }
  }
  return windows.emit_to_all(kHoverEvent, payload);
}

}  // namespace fw::editor_transfer
