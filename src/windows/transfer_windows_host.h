// The window side of the timeline transfer over the web-view shell: GDK geometry in physical pixels
// (GDK values times the window's scale factor), GTK visibility and focus, the place in the window
// manager's stacking list, events to every page and plain destination windows. Each query is
// carried to the main thread (at once when made there) and waits at most 2 s (`with_window`).
#pragma once

#include "editor_transfer/transfer_windows.h"
#include "webview/app.h"

namespace fw {

class TransferWindowsHost final : public editor_transfer::TransferWindows {
 public:
  explicit TransferWindowsHost(webview::App& app) : app_(app) {}

  std::expected<double, std::string> scale_factor(std::string_view label) override;
  std::expected<editor_transfer::PhysicalRect, std::string> content_area(std::string_view label) override;
  std::expected<editor_transfer::PhysicalRect, std::string> outer_frame(std::string_view label) override;
  std::expected<bool, std::string> is_visible(std::string_view label) override;
  std::expected<bool, std::string> is_focused(std::string_view label) override;
  std::optional<std::expected<std::int64_t, std::string>> ordered_index(std::string_view label) override;
  std::expected<void, std::string> emit_to_all(std::string_view event, const json::Value& payload) override;
  std::expected<void, std::string> create_window(const editor_transfer::PlainWindowSpec& spec) override;

 private:
  webview::App& app_;
};

}  // namespace fw
