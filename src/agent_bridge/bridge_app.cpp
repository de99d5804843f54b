/*
 * Keeps one process-wide atomic pointer, null until set, that threads can read without a lock.
 */
#include "agent_bridge/bridge_app.h"

#include <atomic>

namespace fw::agent_bridge {
namespace {

std::atomic<webview::App*> shell_app{nullptr};

}  // namespace

void set_bridge_app(webview::App* app) { shell_app.store(app); }
webview::App* bridge_app() { return shell_app.load(); }

}  // namespace fw::agent_bridge
