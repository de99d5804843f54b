// The end-to-end test door (FRAMEWELL_TEST_RIG builds only): a Unix socket
// "$XDG_STATE_HOME/Framewell/test-rig/<pid>.sock" through which tests/e2e/page-call runs invoke or
// fetch calls inside a real page, exactly as the page itself would. Release builds open nothing.
//
// Protocol: one JSON line in, one JSON line out, then the connection closes.
//   in:  {"window": label, "kind": "invoke", "command": name, "args": JSON text (optional),
//         "raw": base64 (optional)}  or  {"window": label, "kind": "fetch", "url": u, "headers": {…}}
//         or {"window": label, "kind": "listen" | "events", "event": name} (collect an event's
//         payloads in the page; take the collected ones, oldest first)
//         or {"window": label, "kind": "eval", "script": body} (runs the body of an async function
//         in the page; answers its value)
//   out: {"value": JSON text} | {"error": rejection text} | {"unreachable": why}
#pragma once

#include <functional>

namespace webview {
class App;
}

namespace fw {

// Main thread, once the loop runs. Only connections from this user's uid are served. Answers the
// door's closing for the quit sequence (empty when the door could not open).
#if FRAMEWELL_TEST_RIG
std::function<void()> open_test_rig_door(webview::App& app);
#else
inline std::function<void()> open_test_rig_door(webview::App&) { return {}; }
#endif

}  // namespace fw
