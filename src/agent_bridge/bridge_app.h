// The web-view shell of the running application, for bridge commands that work on its windows
// directly (the agent preview, window placement, the capture widgets); set once at start-up by the
// bridge host, none in tests that run without a shell.
#pragma once

namespace webview {
class App;
}

namespace fw::agent_bridge {

void set_bridge_app(webview::App* app);
webview::App* bridge_app();

}  // namespace fw::agent_bridge
