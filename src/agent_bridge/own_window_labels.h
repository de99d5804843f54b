// This application's web-view windows by their X window number (the client window the window lists
// show), read in one hop to the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace fw::agent_bridge {

// Window number -> label of every open web-view window whose X window can be read; empty without
// the application or when the main thread does not answer. Any thread but the main thread.
std::map<std::uint32_t, std::string> own_window_labels_by_number();

}  // namespace fw::agent_bridge
