// What the virtual capture display needs of the display server: its RandR monitors and the changes
// to them. The RandR backend (randr_server.h) works on the application's X display; tests use the
// scriptable fake (fake_display_server.h). Called only under the layer's lock, so implementations
// need no lock of their own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "displays/global_points.h"

namespace fw::native::virtual_display {

struct RootSize {
  std::uint32_t width = 0, height = 0;  // root pixels
};

struct MonitorChange {
  enum class Kind {
    Set,      // add `monitor`, or replace the one of its name (never with outputs)
    Delete,   // remove the monitor named by `monitor.atom`
    Primary,  // make `monitor` the primary one
  };
  Kind kind;
  points::Monitor monitor;
};

class DisplayServer {
 public:
  virtual ~DisplayServer() = default;
  // RandR 1.5 or later is available.
  virtual bool supported() = 0;
  // The active monitors in server order; none when they cannot be read.
  virtual std::optional<std::vector<points::Monitor>> monitors() = 0;
  virtual RootSize root_size() = 0;
  // The atom of points::kVirtualMonitorName; 0 when it cannot be made.
  virtual std::uint32_t virtual_monitor_atom() = 0;
  // The changes in order under one server grab; the first failure's text.
  virtual std::expected<void, std::string> apply(std::span<const MonitorChange> changes) = 0;
};

}  // namespace fw::native::virtual_display
