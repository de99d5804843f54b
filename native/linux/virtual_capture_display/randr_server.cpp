/*
 * Carries out monitor reads and edits as Xlib and RandR requests on one connection held in
 * connection_. Each public method goes through connect() first, because display() is only valid
 * once that has succeeded; without a connection it returns its own empty answer. Errors are taken
 * from the same connection, so monitors() discards what its read left and apply() clears older
 * ones before its batch.
 */
#include "virtual_capture_display/randr_server.h"

#include <X11/extensions/Xrandr.h>

#include <optional>

#include "displays/x11_connection.h"

namespace fw::native::virtual_display {
namespace {

class RandrDisplayServer final : public DisplayServer {
 public:
  bool supported() override {
    if (!connect()) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // Versions 1.5 and 2.0 pass, 1.4 does not; the version is only asked for once the extension is
    // known to exist.
    return XRRQueryExtension(display(), &event_base, &error_base) && XRRQueryVersion(display(), &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 5));
  }

  std::optional<std::vector<points::Monitor>> monitors() override {
    if (!connect()) return std::nullopt;
    auto monitors = points::read_monitors(display());
    (void)connection_->take_error();
    return monitors;
  }

  RootSize root_size() override {
    if (!connect()) return {};
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // Asks the server for the current size: Xlib's own DisplayWidth and DisplayHeight can be stale
    // after the root has been resized.
    if (!XGetGeometry(display(), connection_->root(), &root, &x, &y, &width, &height, &border, &depth)) return {};
    return {width, height};
  }

  std::uint32_t virtual_monitor_atom() override {
    if (!connect()) return 0;
    const std::string name(points::kVirtualMonitorName);
    // False lets the server create the atom when no client has interned the name yet.
    return static_cast<std::uint32_t>(XInternAtom(display(), name.c_str(), False));
  }

  std::expected<void, std::string> apply(std::span<const MonitorChange> changes) override {
    if (!connect()) return std::unexpected(std::string("no X display"));
    (void)connection_->take_error();
    // While the server is grabbed, other clients cannot act between two changes of the batch.
    XGrabServer(display());
    for (const MonitorChange& change : changes) {
      const points::Monitor& m = change.monitor;
      switch (change.kind) {
        case MonitorChange::Kind::Delete:
          XRRDeleteMonitor(display(), connection_->root(), m.atom);
          break;
        case MonitorChange::Kind::Primary:
          // A monitor with an output becomes primary through that output. One without falls
          // through and is set again with the same geometry and the primary flag.
          if (m.first_output != 0) {
            XRRSetOutputPrimary(display(), connection_->root(), m.first_output);
            break;
          }
          [[fallthrough]];
        case MonitorChange::Kind::Set: {
          XRRMonitorInfo* info = XRRAllocateMonitor(display(), 0);
          if (!info) break;
          info->name = m.atom;
          // On the fallthrough m.primary may still be false, so the kind decides as well.
          info->primary = change.kind == MonitorChange::Kind::Primary || m.primary;
          info->automatic = False;
          info->x = static_cast<int>(m.x);
          info->y = static_cast<int>(m.y);
          info->width = static_cast<int>(m.width);
          info->height = static_cast<int>(m.height);
          info->mwidth = static_cast<int>(m.mm_width);
          info->mheight = static_cast<int>(m.mm_height);
          XRRSetMonitor(display(), connection_->root(), info);
          XRRFreeMonitors(info);
          break;
        }
      }
    }
    // No branch of the loop returns, so the grab is released on every path before the error is
    // read.
    XUngrabServer(display());
    if (auto error = connection_->take_error()) return std::unexpected(std::move(*error));
    return {};
  }

 private:
  ::Display* display() const { return connection_->get(); }
  bool connect() {
    if (connection_) return true;
    auto opened = x11::Connection::open();
    if (!opened) return false;
    connection_.emplace(std::move(*opened));
    return true;
  }
  std::optional<x11::Connection> connection_;
};

}  // namespace

std::unique_ptr<DisplayServer> make_randr_display_server() { return std::make_unique<RandrDisplayServer>(); }

}  // namespace fw::native::virtual_display
