/*
 * Checks the event name before the app gets label, name and payload, so a refused name comes back
 * as an error.
 */
#include "webview/request_event.h"

#include "webview/page_script.h"

namespace webview {

std::expected<void, std::string> emit_request_event(App& app, std::string label, std::string event,
                                                    fw::json::Value payload) {
  if (!is_valid_event_name(event)) return std::unexpected("illegal event name: " + event);
  app.emit_to(std::move(label), std::move(event), std::move(payload));
  return {};
}

}  // namespace webview
