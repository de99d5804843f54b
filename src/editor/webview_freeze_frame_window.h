// The freeze-frame readings of one editor window of the running web-view shell, and the
// application-focus inspection over it. Sizes and positions are physical pixels (logical × scale).
// Readings block the calling thread until the main thread answers: never call from the main thread.
#pragma once

#include <string>

#include "editor/freeze_frame.h"
#include "webview/app.h"

namespace fw::editor {

class WebviewFreezeFrameWindow final : public FreezeFrameWindow {
 public:
  // `app` must outlive the reader.
  WebviewFreezeFrameWindow(webview::App& app, std::string label) : app_(app), label_(std::move(label)) {}

  Result<double> scale_factor() override;
  Result<Size> outer_size() override;
  Result<Size> inner_size() override;
  Result<Position> outer_position() override;
  Result<Position> inner_position() override;
  Result<bool> maximized() override;
  Result<FwWindowRef> native_window() override;

 private:
  template <class F>
  auto read(F fn) -> Result<std::invoke_result_t<F&, webview::Window&>>;

  webview::App& app_;
  std::string label_;
};

// Whether one of the application's windows is the active one, read on the main thread within 1 s.
std::expected<bool, std::string> application_focus(webview::App& app);

}  // namespace fw::editor
