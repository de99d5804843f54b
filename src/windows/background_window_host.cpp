/*
 * Carries out queries and changes on windows named by label, using GTK, GDK and Xlib. Most methods
 * hand a lambda to with_window or web_view_call, which look the label up on the main thread, so a
 * window that has closed gives an error and not a stale pointer. Geometry crosses three units: the
 * window's own, physical pixels (own units times the scale factor) and global points, which the
 * capture display's mapping turns into root pixels. Level, shadow flag and prepared mark are data
 * on the GTK widget: apply_settings writes the first two and clears the third, and
 * read_presentation combines them.
 */
#include "windows/background_window_host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/randr.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include <fmt/format.h>

#include "windows/web_view_switches.h"
#include "windows/window_properties.h"
#include "webview/monitors.h"
#include "framewell_capture.h"
#include "window_freeze_frame.h"

namespace fw {
namespace {

using editor::MainCall;
using editor::MainCallFailure;
using editor::MonitorRecord;
using editor::PhysicalPoint;
using editor::PhysicalSize;
using editor::WindowSetting;

// Bounds web_view_call and apply_settings. with_window has its own two seconds in the header, so a
// change here alone makes the waits differ.
constexpr auto kWebViewWait = std::chrono::seconds(2);
constexpr auto kFocusWait = std::chrono::seconds(1);
// Compared by text with the error from call_on_main, so the wording must match exactly; otherwise
// web_view_call would report a timeout as a failed hand-over.
constexpr std::string_view kTimedOut = "timed out waiting for the main thread";
// The level the presentations last set, and whether the shadow is on: X11 keeps neither.
constexpr const char* kLevelKey = "framewell-window-level";
// Holds the inverse of the setting: a widget without this data counts as having a shadow.
constexpr const char* kShadowlessKey = "framewell-window-shadowless";
// Set by the outer-capture preparation once the window stands below the others; cleared here when
// a bench or normal presentation takes the window back, so that the next preparation restacks it.
constexpr const char* kOuterCapturePreparedKey = "framewell-outer-capture-prepared";

std::string not_open(std::string_view label) { return fmt::format("window '{}' is not open", label); }

// Copies the numbers without scaling them. A missing name, coordinate or size becomes empty or
// zero and a missing scale 1.0, while "position" and "size" are indexed directly and expected to
// be there.
MonitorRecord monitor_record(const json::Value& m) {
  MonitorRecord r;
  r.name = m.value("name", "");
  r.x = m["position"].value("x", 0);
  r.y = m["position"].value("y", 0);
  r.width = m["size"].value("width", 0u);
  r.height = m["size"].value("height", 0u);
  r.scale_factor = m.value("scaleFactor", 1.0);
  return r;
}

// The virtual capture display as a monitor record (root pixels, scale 2) when the window's centre
// stands on it. GDK lists no RandR monitor without an output, and that display has none.
std::optional<MonitorRecord> capture_display_monitor(const webview::Window& w) {
  FwPointMapping mapping{};
  framewell_point_mapping(&mapping);
  const auto at = w.outer_position();
  const auto size = w.outer_size();
  const double s = w.scale_factor();
  // The window's place and size are in its own units, so its centre is scaled to root pixels for
  // the test: x 100 and width 400 at scale 2 give (100 + 200) * 2 = 600.
  if (!fw_point_mapping_on_virtual_root(&mapping, (at.x + size.width / 2) * s, (at.y + size.height / 2) * s)) return std::nullopt;
  MonitorRecord r;
  r.name = "Framewell Retina Capture";
  r.x = static_cast<std::int32_t>(mapping.virtual_root_x);
  r.y = static_cast<std::int32_t>(mapping.virtual_root_y);
  r.width = static_cast<std::uint32_t>(mapping.virtual_root_width);
  r.height = static_cast<std::uint32_t>(mapping.virtual_root_height);
  r.scale_factor = 2;
  return r;
}

// Moves the window to (x, y) in its own units; a mapped one now, waiting at most 500 ms until the
// window manager has put it there.
void move_now(webview::Window& w, int x, int y) {
  // For a window without a visible GdkWindow this is the only step taken; there is nothing on
  // screen to wait for.
  w.set_position({double(x), double(y)});
  GdkWindow* gdk = gtk_widget_get_window(w.widget());
  if (!gdk || !gdk_window_is_visible(gdk)) return;
  gdk_window_move(gdk, x, y);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    // The sync sends the queued move and waits until the X server has handled it. The window
    // manager acts in its own time, hence the repeated reading of the frame.
    gdk_display_sync(gdk_window_get_display(gdk));
    GdkRectangle extents{};
    gdk_window_get_frame_extents(gdk, &extents);
    // The place is compared before the deadline counts, so the frame is read at least once. A
    // window manager that puts the window elsewhere costs the full wait, and the caller is not
    // told.
    if ((extents.x == x && extents.y == y) || std::chrono::steady_clock::now() >= deadline) return;
    // Callers run this on the main thread, which does nothing else until the loop ends.
    g_usleep(5000);
  }
}

// The monitor is in pixels and the window in its own units, so the monitor's centre is divided by
// the scale before half the window is taken off. A monitor at x 0, 3000 wide, with a 500 wide
// window at scale 2 gives 1500 / 2 - 250 = 500.
void centre_on(webview::Window& w, const MonitorRecord& m) {
  const double s = w.scale_factor();
  const auto size = w.outer_size();
  // The 2.0 keeps the sum in floating point. With an integer division a signed x would be added to
  // an unsigned width, and a negative sum would wrap.
  move_now(w, static_cast<int>(std::lround((m.x + m.width / 2.0) / s - size.width / 2)),
           static_cast<int>(std::lround((m.y + m.height / 2.0) / s - size.height / 2)));
}

// JSON null means no monitor and must not turn into a record of default values.
std::optional<MonitorRecord> optional_monitor(const json::Value& m) {
  if (m.is_null()) return std::nullopt;
  return monitor_record(m);
}

// Like with_window, but the window must also have a web view, and a timeout is told apart from
// other failures by its kind. A closed window counts as HandOver with the not-open text. What fn
// returns is taken as success, so an fn that can fail has to carry its error inside T, as
// set_outer_frame does.
template <class T>
MainCall<T> web_view_call(webview::App& app, std::string_view label, std::function<T(webview::Window&)> fn) {
  // The lambda owns copies of the label and of fn, so it does not lean on the caller's
  // string_view.
  auto result = app.call_on_main(
      [&app, label = std::string(label), fn = std::move(fn)]() -> std::expected<T, std::string> {
        webview::Window* window = app.window(label);
        if (!window || !window->web_view()) return std::unexpected(not_open(label));
        return fn(*window);
      },
      kWebViewWait);
  // Two layers: the outer result tells whether the call ran in time, the inner one what the lambda
  // answered. Both must hold before the value is taken out with the double dereference.
  if (!result) {
    if (result.error() == kTimedOut) return std::unexpected(MainCallFailure{MainCallFailure::Kind::TimedOut, ""});
    return std::unexpected(MainCallFailure{MainCallFailure::Kind::HandOver, result.error()});
  }
  if (!*result) return std::unexpected(MainCallFailure{MainCallFailure::Kind::HandOver, result->error()});
  return **result;
}

// A window that lets the pointer through has an input shape without rectangles; an ordinary one
// has at least one. Without an X window the answer is false, as for a window that takes the mouse.
bool input_shape_empty(GtkWidget* toplevel) {
  GdkWindow* gdk = gtk_widget_get_window(toplevel);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count == 0;
}

// _NET_WM_WINDOW_OPACITY read back; an absent property is fully opaque.
double window_opacity(GtkWidget* toplevel) {
  GdkWindow* gdk = gtk_widget_get_window(toplevel);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return 1;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  double alpha = 1;
  // Success alone proves little: an absent property also returns Success, with no items. Type,
  // count and format are therefore checked before the data is read.
  if (XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False), 0, 1,
                         False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32) {
    // Xlib hands 32-bit items back as unsigned long, which may be 64 bits wide, so the mask keeps
    // the low half. 0xFFFFFFFF gives 1.0 and 0x7FFFFFFF about 0.5.
    alpha = static_cast<double>(*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul) / 0xFFFFFFFFu;
  }
  // Freed outside the check above, since a property of another format also comes back in memory
  // that the caller owns.
  if (data) XFree(data);
  return alpha;
}

// One number serves every setting: a switch (non-zero is on), an opacity, a level or a set of
// bits. A step that fails is logged and not returned, so the steps after it still run.
void apply_step(GtkWidget* top, const editor::WindowSettingStep& step) {
  const bool flag = step.value != 0;
  GuardedResult sent;
  switch (step.setting) {
    case WindowSetting::IgnoresMouseEvents:
      sent = set_window_ignores_mouse(top, flag);
      break;
    case WindowSetting::AlphaValue:
      // GTK's own opacity too, which the outer-capture preparation reads.
      gtk_widget_set_opacity(top, step.value);
      sent = set_window_alpha(top, step.value);
      break;
    case WindowSetting::HasShadow:
      // A stored 0 is a null pointer, the same as no data, so turning the shadow on clears the
      // key.
      g_object_set_data(G_OBJECT(top), kShadowlessKey, GINT_TO_POINTER(flag ? 0 : 1));
      break;
    case WindowSetting::Level:
      // The level sits in the pointer value itself, so there is nothing to free. Level 0 reads
      // back like a level that was never set.
      g_object_set_data(G_OBJECT(top), kLevelKey, GINT_TO_POINTER(static_cast<int>(step.value)));
      // Among these steps only Level drops the mark; the others leave read_presentation reporting
      // the capture level.
      g_object_set_data(G_OBJECT(top), kOuterCapturePreparedKey, nullptr);
      sent = set_window_level(top, static_cast<std::int64_t>(step.value));
      break;
    case WindowSetting::OrderFrontRegardless:
      sent = order_window_front_regardless(top);
      break;
    case WindowSetting::CollectionBehavior:
      sent = set_window_collection_behavior(top, static_cast<std::uint64_t>(step.value));
      break;
    case WindowSetting::Movable:
      sent = set_window_movable(top, flag);
      break;
    case WindowSetting::MovableByWindowBackground:
      sent = set_window_movable_by_background(top, flag);
      break;
    case WindowSetting::ExcludedFromWindowsMenu:
      sent = set_window_excluded_from_windows_menu(top, flag);
      break;
  }
  if (!sent) g_warning("[framewell] background editor presentation: %s", sent.error().c_str());
}

// Rounds to the nearest pixel rather than cutting: 100.4 units at scale 2 are 200.8, which gives
// 201. The result is unsigned, so sizes must not be negative.
PhysicalSize physical(webview::Size size, double scale) {
  return {static_cast<std::uint32_t>(std::lround(size.width * scale)), static_cast<std::uint32_t>(std::lround(size.height * scale))};
}

}  // namespace

// The window itself is not used, yet the label must name an open one: otherwise the caller gets an
// error and not an empty list.
std::expected<std::vector<MonitorRecord>, std::string> BackgroundWindowHost::available_monitors(std::string_view label) {
  return with_window<std::vector<MonitorRecord>>(app_, label, [](webview::Window&) -> std::expected<std::vector<MonitorRecord>, std::string> {
    std::vector<MonitorRecord> list;
    for (const auto& m : webview::all_monitors_json()) list.push_back(monitor_record(m));
    return list;
  });
}

std::expected<std::optional<MonitorRecord>, std::string> BackgroundWindowHost::current_monitor(std::string_view label) {
  return with_window<std::optional<MonitorRecord>>(app_, label, [](webview::Window& w) -> std::expected<std::optional<MonitorRecord>, std::string> {
    // Tested first, because the GDK lookup below cannot name the capture display.
    if (auto capture = capture_display_monitor(w)) return capture;
    return optional_monitor(webview::window_monitor_json(w.widget()));
  });
}

// As in available_monitors, the window only has to be open. An empty optional is a valid answer
// and means that no primary monitor was reported.
std::expected<std::optional<MonitorRecord>, std::string> BackgroundWindowHost::primary_monitor(std::string_view label) {
  return with_window<std::optional<MonitorRecord>>(app_, label, [](webview::Window&) -> std::expected<std::optional<MonitorRecord>, std::string> {
    return optional_monitor(webview::primary_monitor_json());
  });
}

std::expected<double, std::string> BackgroundWindowHost::scale_factor(std::string_view label) {
  return with_window<double>(app_, label, [](webview::Window& w) -> std::expected<double, std::string> { return w.scale_factor(); });
}

std::expected<PhysicalPoint, std::string> BackgroundWindowHost::outer_position(std::string_view label) {
  return with_window<PhysicalPoint>(app_, label, [](webview::Window& w) -> std::expected<PhysicalPoint, std::string> {
    const auto p = w.outer_position();
    const double s = w.scale_factor();
    // Stays signed, since a window may start left of or above the origin. Rounded to the nearest
    // pixel: 10.5 at scale 2 gives 21.
    return PhysicalPoint{static_cast<std::int32_t>(std::lround(p.x * s)), static_cast<std::int32_t>(std::lround(p.y * s))};
  });
}

std::expected<PhysicalSize, std::string> BackgroundWindowHost::outer_size(std::string_view label) {
  return with_window<PhysicalSize>(app_, label, [](webview::Window& w) -> std::expected<PhysicalSize, std::string> {
    return physical(w.outer_size(), w.scale_factor());
  });
}

std::expected<PhysicalSize, std::string> BackgroundWindowHost::inner_size(std::string_view label) {
  return with_window<PhysicalSize>(app_, label, [](webview::Window& w) -> std::expected<PhysicalSize, std::string> {
    return physical(w.inner_size(), w.scale_factor());
  });
}

std::expected<void, std::string> BackgroundWindowHost::set_outer_position(std::string_view label, PhysicalPoint at) {
  return with_window<void>(app_, label, [at](webview::Window& w) -> std::expected<void, std::string> {
    const double s = w.scale_factor();
    // Pixels go back to window units: x 301 at scale 2 is 150.5 here, while gdk_window_move takes
    // whole units and gets 150.
    w.set_position({at.x / s, at.y / s});
    // A mapped window moves now (the window manager may keep part of it on screen).
    if (GdkWindow* gdk = gtk_widget_get_window(w.widget()); gdk && gtk_widget_get_mapped(w.widget()))
      gdk_window_move(gdk, static_cast<int>(at.x / s), static_cast<int>(at.y / s));
    return {};
  });
}

// Global points reach GTK through root pixels: the capture display has two per point.
std::expected<void, std::string> BackgroundWindowHost::set_outer_position_points(std::string_view label, double x, double y) {
  return with_window<void>(app_, label, [x, y](webview::Window& w) -> std::expected<void, std::string> {
    FwPointMapping mapping{};
    framewell_point_mapping(&mapping);
    double root_x = x, root_y = y;
    // Rewrites both values in place, hence the local copies: the captured x and y are const inside
    // the lambda.
    fw_points_to_root(&mapping, &root_x, &root_y);
    // From here on the values are root pixels, and dividing by the scale gives window units: root
    // x 800 at scale 2 becomes 400.
    const double s = w.scale_factor();
    w.set_position({root_x / s, root_y / s});
    if (GdkWindow* gdk = gtk_widget_get_window(w.widget()); gdk && gtk_widget_get_mapped(w.widget()))
      gdk_window_move(gdk, static_cast<int>(root_x / s), static_cast<int>(root_y / s));
    return {};
  });
}

// The minimum size is not put back afterwards, so the window stays free to be smaller.
std::expected<void, std::string> BackgroundWindowHost::set_inner_size(std::string_view label, PhysicalSize size) {
  return with_window<void>(app_, label, [size](webview::Window& w) -> std::expected<void, std::string> {
    const double s = w.scale_factor();
    // The capture surface is exact: the editor's smallest size does not hold for it.
    w.set_min_size(std::nullopt);
    w.set_size({size.width / s, size.height / s});
    return {};
  });
}

std::expected<void, std::string> BackgroundWindowHost::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return with_window<void>(app_, label, [ignore](webview::Window& w) -> std::expected<void, std::string> {
    w.set_ignore_cursor_events(ignore);
    return {};
  });
}

// Takes no label and runs on the caller's thread, without the hand-over the window calls make.
std::vector<capture::DisplayInfo> BackgroundWindowHost::displays() { return capture::list_displays(); }

// GDK scales every window of its X display connection alike; WebKit follows with its device scale.
// GDK keeps its monitors' geometry in the units of the scale it read them at: a RandR notification
// put back into its queue makes it read them again, before the next window call looks at them.
std::expected<void, std::string> BackgroundWindowHost::draw_windows_at_scale(std::string_view label, double scale) {
  return with_window<void>(app_, label, [scale](webview::Window& w) -> std::expected<void, std::string> {
    GdkDisplay* display = gtk_widget_get_display(w.widget());
    const double whole = std::round(scale);
    // GDK window scales are whole numbers, so 1.5 is left alone while 1.9995 counts as 2. A scale
    // that cannot be applied returns success too, so success does not prove that the scale
    // changed.
    if (!GDK_IS_X11_DISPLAY(display) || std::fabs(whole - scale) > 0.001 || whole < 1) return {};
    if (gtk_widget_get_scale_factor(w.widget()) == static_cast<int>(whole)) return {};
    gdk_x11_display_set_window_scale(display, static_cast<int>(whole));
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int opcode = 0, event_base = 0, error_base = 0;
    // The server assigns each extension its event numbers when it runs, so the base has to be
    // asked for before the event type can be formed.
    if (XQueryExtension(x, "RANDR", &opcode, &event_base, &error_base)) {
      XEvent changed{};
      changed.xany.type = event_base + RRNotify;
      changed.xany.display = x;
      changed.xany.window = DefaultRootWindow(x);
      // Puts the event at the head of the queue, ahead of those already waiting.
      XPutBackEvent(x, &changed);
    }
    return {};
  });
}

// Takes and answers sizes in display points; the answer is read from the window afterwards and may
// differ from the request. The outer result fails when the call did not run on a window with a web
// view, the inner one when that window has no native window.
MainCall<std::expected<editor::PointSize, std::string>> BackgroundWindowHost::set_outer_frame(std::string_view label,
                                                                                              editor::PointSize size) {
  using Frame = std::expected<editor::PointSize, std::string>;
  return web_view_call<Frame>(app_, label, [size](webview::Window& w) -> Frame {
    // Realizing creates the GdkWindow without showing it, so a hidden window can be sized too.
    if (!gtk_widget_get_realized(w.widget())) gtk_widget_realize(w.widget());
    if (!gtk_widget_get_window(w.widget())) return std::unexpected(std::string("isolated background editor has no native NSWindow"));
    // Points of the display where the window stands, in the window's own units.
    const double units = (capture_display_monitor(w) ? 2.0 : 1.0) / w.scale_factor();
    w.set_min_size(std::nullopt);
    w.set_size({std::round(size.width * units), std::round(size.height * units)});
    // A size and place of the user's own: the window manager keeps them when it maps the window,
    // rather than fitting the surface into its placement monitor.
    GdkGeometry unused{};
    // These two flags have no matching GdkGeometry fields, so the struct's contents do not matter.
    gtk_window_set_geometry_hints(GTK_WINDOW(w.widget()), nullptr, &unused,
                                  static_cast<GdkWindowHints>(GDK_HINT_USER_POS | GDK_HINT_USER_SIZE));
    const auto found = w.outer_size();
    return editor::PointSize{found.width / units, found.height / units};
  });
}

// Answers with the level WebKit reports after the change, not with the one asked for.
MainCall<double> BackgroundWindowHost::set_page_zoom(std::string_view label, double zoom) {
  return web_view_call<double>(app_, label, [zoom](webview::Window& w) {
    webkit_web_view_set_zoom_level(w.web_view(), zoom);
    return webkit_web_view_get_zoom_level(w.web_view());
  });
}

MainCall<double> BackgroundWindowHost::read_page_zoom(std::string_view label) {
  return web_view_call<double>(app_, label, [](webview::Window& w) { return webkit_web_view_get_zoom_level(w.web_view()); });
}

// The switch maps the window past every monitor; one placed on the capture display, which is no
// one's screen, goes back to its place there.
MainCall<std::int32_t> BackgroundWindowHost::disable_occlusion_detection(std::string_view label) {
  return web_view_call<std::int32_t>(app_, label, [](webview::Window& w) {
    // Both are read before the switch, because it moves the window: afterwards neither the old
    // place nor the display could be found.
    const bool on_capture_display = capture_display_monitor(w).has_value();
    const auto at = w.outer_position();
    const std::int32_t status = framewell_disable_window_occlusion_detection(w.web_view());
    // Only status 1 leads to the move back; other values are passed on with the window left where
    // it is. The move may use up to 500 ms of the two seconds the caller waits.
    if (status == 1 && on_capture_display) move_now(w, static_cast<int>(at.x), static_cast<int>(at.y));
    return status;
  });
}

// Realizes the window, which creates its X window and does nothing if it already has one.
// window_number and prepare_for_outer_capture do not realize it themselves, so this call belongs
// before them.
std::expected<void, std::string> BackgroundWindowHost::native_window(std::string_view label) {
  return with_window<void>(app_, label, [](webview::Window& w) -> std::expected<void, std::string> {
    gtk_widget_realize(w.widget());
    GdkWindow* gdk = gtk_widget_get_window(w.widget());
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::unexpected(fmt::format("window '{}' has no X window", w.label()));
    return {};
  });
}

// Runs the steps in the given order within one main-thread call. Success means that the window was
// found and each step was tried; a refused step shows only in the log.
std::expected<void, std::string> BackgroundWindowHost::apply_settings(std::string_view label,
                                                                      const std::vector<editor::WindowSettingStep>& steps) {
  auto applied = app_.call_on_main(
      [app = &app_, label = std::string(label), steps]() -> std::expected<void, std::string> {
        webview::Window* window = app->window(label);
        if (!window) return std::unexpected(not_open(label));
        for (const auto& step : steps) apply_step(window->widget(), step);
        return {};
      },
      kWebViewWait);
  if (!applied) {
    // Swapped for the channel wording, as with_window does, so callers meet one timeout text.
    if (applied.error() == kTimedOut) return std::unexpected(std::string(editor::kTimedOutOnChannel));
    return std::unexpected(applied.error());
  }
  return *applied;
}

// The preparation centres the window on its GDK monitor; one on the capture display, which GDK
// does not list, is centred on that display again.
std::int32_t BackgroundWindowHost::prepare_for_outer_capture(std::string_view label) {
  struct Target {
    std::uint64_t xid = 0;
    std::optional<MonitorRecord> capture;
  };
  // The display is noted before the preparation moves the window; afterwards the centre test would
  // no longer find it there.
  auto target = with_window<Target>(app_, label, [](webview::Window& w) -> std::expected<Target, std::string> {
    GdkWindow* gdk = gtk_widget_get_window(w.widget());
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::unexpected(std::string("no X window"));
    return Target{GDK_WINDOW_XID(gdk), capture_display_monitor(w)};
  });
  // Runs on the caller's thread, between the two main-thread calls.
  const std::int32_t status = framewell_prepare_window_for_outer_capture(target ? static_cast<FwWindowRef>(target->xid) : 0);
  if (status < 0 || !target->capture) return status;
  (void)with_window<void>(app_, label, [capture = *target->capture](webview::Window& w) -> std::expected<void, std::string> {
    centre_on(w, capture);
    return {};
  });
  // The status is the preparation's own; a failed centring does not change it.
  return status;
}

// The level read_presentation reports for a prepared window, so the two can be compared.
std::int64_t BackgroundWindowHost::outer_capture_window_level() { return framewell_outer_capture_window_level(); }

// Opacity and mouse handling are read from the X server and show what is in force. Level and
// shadow come from the widget's data and show what was last asked for.
std::expected<editor::PresentationReadBack, std::string> BackgroundWindowHost::read_presentation(std::string_view label) {
  return with_window<editor::PresentationReadBack>(
      app_, label, [](webview::Window& w) -> std::expected<editor::PresentationReadBack, std::string> {
        GtkWidget* top = w.widget();
        editor::PresentationReadBack read;
        // The preparation leaves the stored level and shadow alone, so the mark overrides both:
        // the capture level, and no shadow.
        const bool prepared = g_object_get_data(G_OBJECT(top), kOuterCapturePreparedKey) != nullptr;
        read.alpha = window_opacity(top);
        read.level = prepared ? framewell_outer_capture_window_level()
                              : GPOINTER_TO_INT(g_object_get_data(G_OBJECT(top), kLevelKey));
        read.ignores_mouse_events = input_shape_empty(top);
        // X11 draws no window shadows; the flag is what the presentation last asked for.
        read.has_shadow = !prepared && g_object_get_data(G_OBJECT(top), kShadowlessKey) == nullptr;
        read.is_key_window = gtk_window_is_active(GTK_WINDOW(top));
        return read;
      });
}

// The X window id, which holds only as long as the window stays realized.
std::expected<std::uint64_t, std::string> BackgroundWindowHost::window_number(std::string_view label) {
  return with_window<std::uint64_t>(app_, label, [](webview::Window& w) -> std::expected<std::uint64_t, std::string> {
    GdkWindow* gdk = gtk_widget_get_window(w.widget());
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::unexpected(fmt::format("window '{}' has no X window", w.label()));
    return GDK_WINDOW_XID(gdk);
  });
}

bool BackgroundWindowHost::compositing(std::string_view label) {
  // A closed window, a timeout and a screen that is not X11 all read as no compositing.
  return with_window<bool>(app_, label, [](webview::Window& w) -> std::expected<bool, std::string> {
           GdkScreen* screen = gtk_widget_get_screen(w.widget());
           if (!screen || !GDK_IS_X11_SCREEN(screen)) return false;
           Display* display = GDK_SCREEN_XDISPLAY(screen);
           // Asked of the X server each time (not GDK's cached answer): a compositing manager
           // may have started or ended since.
           const std::string selection = fmt::format("_NET_WM_CM_S{}", gdk_x11_screen_get_screen_number(screen));
           // By X convention the compositing manager of screen n owns the selection _NET_WM_CM_Sn,
           // so for screen 0 an owner of _NET_WM_CM_S0 means that one is running.
           return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
         })
      .value_or(false);
}

// Calls the app directly, since with_window would wait two seconds.
bool BackgroundWindowHost::is_focused(std::string_view label) {
  return app_
      .call_on_main(
          [app = &app_, label = std::string(label)] {
            const webview::Window* window = app->window(label);
            return window != nullptr && window->is_focused();
          },
          kFocusWait)
      .value_or(false);
}

}  // namespace fw
