#include "export/retire_render_window.h"

namespace fw::exports {

void retire_render_window(RenderWindowHost& host, const std::string& label, std::chrono::milliseconds pause) {
  (void)host.blank_page(label);
  host.sleep(pause);
  host.close_web_view(label);
}

}  // namespace fw::exports
