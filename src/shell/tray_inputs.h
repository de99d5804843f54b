// What other owners tell the tray: the hidden background editors that capture (label → display
// name), whether the agent preview is minimized into the tray, and the refresher the application
// installs so that any module can ask for a tray refresh. Any thread; each value behind its own lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fw::shell {

// Adding or removing an entry asks for a tray refresh.
void add_capturing_editor(const std::string& label, const std::string& display_name);
void remove_capturing_editor(const std::string& label);
// The display names in ascending label order.
std::vector<std::string> capturing_editor_names();

void set_agent_preview_minimized(bool minimized);
bool agent_preview_minimized();

// Installed once by the application after the tray exists; until then a request does nothing.
void set_tray_refresher(std::function<void()> refresher);
void request_tray_refresh();

}  // namespace fw::shell
