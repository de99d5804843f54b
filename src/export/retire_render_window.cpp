/*
 * Blanks the page before closing the web view; the pause runs even when blanking reports false.
 */
#include "export/retire_render_window.h"

namespace fw::exports {

void retire_render_window(RenderWindowHost& host, const std::string& label, std::chrono::milliseconds pause,
                          std::optional<FwWindowRef> only) {
  (void)host.blank_page(label, only);
  host.sleep(pause);
  host.close_web_view(label, only);
}

}  // namespace fw::exports
