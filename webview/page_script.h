// The page API script injected at document start into pages of the bundle origin. Pure.
#pragma once

#include <string>

namespace webview {

struct PageScriptConfig {
  std::string api_name;         // global object, "__FRAMEWELL__"
  std::string origin;           // bundle origin; the script does nothing in any other page
  std::string ipc_base;         // "framewell-ipc://localhost/"
  std::string handler_name;     // script message handler with reply
  std::string invoke_key;
  std::string label;            // the window's label
  std::string media_base;       // the media relay's base address; "" leaves media elements alone
};

// The page sees one frozen global object:
//   invoke(cmd, args) -> Promise     args: object (sent as JSON text) or ArrayBuffer/typed array
//                                    (sent raw); resolves with JSON, an ArrayBuffer, or rejects
//                                    with the error text
//   invokeJson(cmd, argsJsonText)    the same with the arguments already as JSON text
//   listen(event, handler) -> Promise<id>; handler({event, id, payload})
//   unlisten(event, id) -> Promise
//   emit(event, payload), emitTo(label, event, payload) -> Promise
//   convertFileSrc(path) -> "asset://localhost/<encoded path>"
//   label                            the current window's label
// With a media base, <video>, <audio> and <source> elements given an asset address load it through
// the relay instead: their "src" setters and setAttribute("src") rewrite it, an element that failed on
// an asset address from markup is pointed at the relay and reloaded, and the "src" and "currentSrc"
// getters still give the asset address. Parsed markup is retried only inside the document.
std::string page_api_script(const PageScriptConfig& config);

// Event names: non-empty, only A-Z a-z 0-9 "-" "/" ":" "_".
bool is_valid_event_name(std::string_view name);

// The script that hands {event, payload} to the page's listeners.
std::string event_dispatch_script(const std::string& api_name, std::string_view event, const std::string& payload_json);

}  // namespace webview
