// Test-rig probe "file-drop" {windowLabel, uriList, x?, y?}: hands a "text/uri-list" drop to the
// window as its drag destination would, since a desktop drag between applications cannot be
// scripted. Empty in release builds.
#pragma once

namespace webview {
class App;
}

namespace fw {

void register_file_drop_probe(webview::App& app);

}  // namespace fw
