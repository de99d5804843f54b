// The tray as a StatusNotifierItem on the session bus: "org.kde.StatusNotifierItem-<pid>-1" at
// "/StatusNotifierItem", with its menu exported by libdbusmenu-glib. It registers with a
// StatusNotifierWatcher whenever one runs or appears; without one it stays on the bus. Main thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tray_menu.h"

namespace fw {

class StatusNotifierItem {
 public:
  struct Handlers {
    std::function<void()> activate;                       // left-click release
    std::function<void(std::string_view id)> menu_event;  // a chosen item
  };

  // Owns the bus name for the process; the item lives until the process ends.
  static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> create(std::string id, std::string title,
                                                                               Handlers handlers);
  ~StatusNotifierItem();

  // Each replaces the whole and announces it (LayoutUpdated, NewToolTip, NewIcon).
  void set_menu(const std::vector<shell::TrayItem>& items);
  void set_tooltip(const std::string& text);
  void set_icon(const shell::TrayIconImage& image);

  struct Impl;

 private:
  explicit StatusNotifierItem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// ARGB32 in network byte order from 8-bit RGBA.
std::vector<std::uint8_t> argb32_network_order(const std::vector<std::uint8_t>& rgba);

}  // namespace fw
