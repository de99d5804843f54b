/*
 * Picks the window that handles an editor request, or produces the error text to reply with. A
 * request that names a window gets that window or an error, with no fallback to another one. A
 * request without a usable name goes to the open editors, first by focus and then by byte order.
 * The open labels are read once per request, and focus is then queried label by label from that
 * list.
 */
#include "agent_bridge/window_choice.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "shell/editor_labels.h"

namespace fw::agent_bridge {
namespace {

bool is_editor_label(std::string_view label) {
  return fw::shell::parse_label_number_suffix(label, fw::shell::kEditorLabelPrefix).has_value();
}

// The label a request names, or none when it names no window (absent or not a string).
std::optional<std::string> requested_label(const json::Value& request) {
  if (!request.is_object()) return std::nullopt;
  const auto args = request.find("args");
  if (args == request.end() || !args->is_object()) return std::nullopt;
  auto key = args->find("editorWindowLabel");
  // The fallback applies only when the key is absent. A null editorWindowLabel is still found,
  // then fails the string test below, so windowLabel is not consulted.
  if (key == args->end()) key = args->find("windowLabel");
  if (key == args->end() || !key->is_string()) return std::nullopt;
  return key->get<std::string>();
}

std::string join_labels(std::vector<std::string> labels) {
  if (labels.empty()) return "none";
  std::sort(labels.begin(), labels.end());
  std::string joined;
  for (const auto& label : labels) {
    if (!joined.empty()) joined += ", ";
    joined += label;
  }
  return joined;
}

}  // namespace

bool window_hosts_agent_bridge(std::string_view label) {
  if (is_editor_label(label)) return true;
  static constexpr std::array<std::string_view, 6> kFixed = {"main",    "settings", "ai-setup",
                                                              "welcome", "overlay",  "file-browser"};
  if (std::find(kFixed.begin(), kFixed.end(), label) != kFixed.end()) return true;
  constexpr std::string_view kOverlay = "overlay-";
  // The size test is needed because all_of is true for an empty range, which would let a bare
  // "overlay-" through.
  if (label.starts_with(kOverlay) && label.size() > kOverlay.size()) {
    return std::all_of(label.begin() + kOverlay.size(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

std::string window_not_open_text(const std::string& label, std::vector<std::string> open) {
  return "window '" + label + "' is not open in this instance; open windows: " + join_labels(std::move(open));
}

std::expected<std::string, std::string> choose_target_window(const json::Value& request, BridgeHost& host) {
  const auto requested = requested_label(request);
  std::vector<std::string> open = host.window_labels();
  if (requested) {
    // Being open is tested before hosting a bridge, so a closed window gets the not-open text
    // whatever its label is.
    if (std::find(open.begin(), open.end(), *requested) == open.end()) {
      return std::unexpected(window_not_open_text(*requested, std::move(open)));
    }
    if (!window_hosts_agent_bridge(*requested)) {
      return std::unexpected("window '" + *requested +
                             "' does not host an agent bridge; name an editor window or 'main'");
    }
    return *requested;
  }
  std::vector<std::string> editors;
  for (auto& label : open) {
    if (is_editor_label(label)) editors.push_back(std::move(label));
  }
  if (editors.empty()) {
    return std::unexpected(std::string(
        "No Framewell editor is open in the selected app instance. Recording tools still work without an editor."));
  }
  std::sort(editors.begin(), editors.end());
  for (const auto& label : editors) {
    // A failed focus query counts as not focused, and the search moves on to the next editor.
    auto focused = host.window_is_focused(label);
    if (focused && *focused) return label;
  }
  // Byte order is not numeric: with editor-9 and editor-12 open and neither focused, editor-9 is
  // chosen.
  return editors.back();
}

}  // namespace fw::agent_bridge
