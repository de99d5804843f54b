// Test-rig probe "file-drop" {windowLabel, uriList, x?, y?}: hands a "text/uri-list" drop to the
// window as its drag destination would, since a desktop drag between applications cannot be
// scripted. Empty in release builds.
#pragma once

namespace webview {
class App;
}

namespace fw {

#if FRAMEWELL_TEST_RIG
void register_file_drop_probe(webview::App& app);
#else
inline void register_file_drop_probe(webview::App&) {}
#endif

}  // namespace fw
