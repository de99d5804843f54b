/*
 * Words the end of a web content process for the native log; the observer set on the app receives
 * the label and the reason, and writes the line.
 */
#include "windows/web_process_log.h"

#include "diagnostics/native_log.h"

namespace fw {

std::string web_process_end_log_message(webview::WebProcessEnd end) {
  // Also the word for a value the switch does not name.
  const char* reason = "crashed";
  switch (end) {
    case webview::WebProcessEnd::MemoryLimit: reason = "exceeded-memory-limit"; break;
    case webview::WebProcessEnd::ByApi: reason = "terminated-by-api"; break;
    case webview::WebProcessEnd::Crashed: break;
  }
  return std::string("Web content process terminated (reason=") + reason + ")";
}

void log_web_process_ends(webview::App& app) {
  app.set_web_process_observer([](const std::string& label, webview::WebProcessEnd end) {
    write_native_log_line("error", label, web_process_end_log_message(end));
  });
}

}  // namespace fw
