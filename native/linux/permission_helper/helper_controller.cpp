/*
 * Shows one reusable GTK panel and keeps it placed by a repeating timer. A request records its
 * pane in the snapshot at once and queues the rest for the main loop, where the panel is built if
 * needed, filled and ticked a first time. Each tick gathers what the desktop looks like, lets
 * decide_tick choose, and carries out the answer by moving, hiding or closing the panel. Widgets
 * are touched on the main thread alone; other threads share just the mutex-guarded snapshot.
 * Nothing appears unless a GTK main loop runs.
 */
#include "permission_helper/helper_controller.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media_permissions/deny_list.h"
#include "permission_helper.h"

namespace fw::native::permission_helper {
namespace {

constexpr const char* kAppName = "Framewell";
constexpr double kTileX = 24, kTileY = 14, kTileWidth = 300, kTileHeight = 60;      // top-left space
constexpr double kMessageX = 16, kMessageY = 84, kMessageWidth = 316, kMessageHeight = 36;

// Main-thread state of the panel; the snapshot beside it is what other threads may read.
struct Controller {
  std::mutex mutex;
  HelperSnapshot state;  // guarded by mutex

  // GTK main thread only.
  GtkWidget* panel = nullptr;
  GtkWidget* tile = nullptr;
  GtkWidget* message = nullptr;
  // The id of the running tick source, 0 when there is none. It must go back to 0 when the source
  // ends, or a later g_source_remove would be given a dead id.
  guint timer = 0;
  std::chrono::steady_clock::time_point opened_at;
  // Set when the queued show runs, so it can lag behind the pane in the snapshot, which is set by
  // the request itself.
  std::string pane;
  bool draggable = false;
  std::string app_uri;     // the executable as a file URI
  std::string file_name;   // its last path component
};

// Allocated and not deleted, so no destructor runs at exit while a callback or another thread may
// still use it.
Controller& controller() {
  static Controller* instance = new Controller();  // lives to the end of the process
  return *instance;
}

// Runs `change` with the mutex held. The mutex is not recursive, so `change` must not call
// update_state or helper_snapshot.
void update_state(const std::function<void(HelperSnapshot&)>& change) {
  Controller& c = controller();
  std::lock_guard lock(c.mutex);
  change(c.state);
}

// --- The tile ---------------------------------------------------------------------------------------

void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Starts a fresh sub-path so that no line is drawn from an earlier point to the first arc. The
  // arcs go clockwise from the top right corner, and cairo joins each to the one before with a
  // straight side.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Themes need not define a given colour name, hence the fallback.
GdkRGBA theme_colour(GtkWidget* widget, const char* name, GdkRGBA fallback) {
  GdkRGBA colour;
  if (gtk_style_context_lookup_color(gtk_widget_get_style_context(widget), name, &colour)) return colour;
  return fallback;
}

// One line of `text`, ellipsised to `width`, centred vertically in `height`.
void draw_text(cairo_t* cr, GtkWidget* widget, const std::string& text, const char* font, double x, double width,
               double height, const GdkRGBA& colour) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
  PangoFontDescription* description = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, description);
  // Pango measures in units of 1/PANGO_SCALE, and it ellipsises only when a width is set.
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  const double y = (height - h) / 2;
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(description);
  g_object_unref(layout);
}

// The tile in view coordinates: rounded rectangle, icon, name and, when draggable, the hand.
gboolean draw_tile(GtkWidget* widget, cairo_t* cr, gpointer) {
  Controller& c = controller();
  const double w = gtk_widget_get_allocated_width(widget);
  const double h = gtk_widget_get_allocated_height(widget);
  // The half-pixel inset puts the one-pixel border on whole pixels, which keeps it sharp.
  rounded_rectangle(cr, 0.5, 0.5, w - 1, h - 1, 10);
  const GdkRGBA base = theme_colour(widget, "theme_base_color", {1, 1, 1, 1});
  const GdkRGBA border = theme_colour(widget, "borders", {0.8, 0.8, 0.8, 1});
  gdk_cairo_set_source_rgba(cr, &base);
  // Keeps the path, which the border's stroke below uses again.
  cairo_fill_preserve(cr);
  gdk_cairo_set_source_rgba(cr, &border);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);

  GtkIconTheme* icons = gtk_icon_theme_get_default();
  if (GdkPixbuf* icon = gtk_icon_theme_load_icon(icons, "application-x-executable", 36, GTK_ICON_LOOKUP_FORCE_SIZE,
                                                 nullptr)) {
    // In a tile 60 high the 36-pixel icon starts at y = 12, leaving 12 above and below.
    gdk_cairo_set_source_pixbuf(cr, icon, 14, h - 12 - 36);
    cairo_paint(cr);
    g_object_unref(icon);
  }
  const GdkRGBA label = theme_colour(widget, "theme_fg_color", {0, 0, 0, 1});
  const std::string name = c.file_name.empty() ? "Framewell.app" : c.file_name;
  // The icon ends at x = 50 and the name starts at 62. In a tile 300 wide the name gets 196 pixels
  // and ends at 258, 10 short of the hand at 268.
  draw_text(cr, widget, name, "Sans Medium 17px", 62, w - 104, h, label);
  if (c.draggable) {
    // The drag handle in the secondary label colour: this tile can be dragged.
    GdkRGBA secondary = label;
    secondary.alpha = 0.55;
    // When the icon theme lacks this icon, the tile is drawn without a hand.
    if (GtkIconInfo* info = gtk_icon_theme_lookup_icon(icons, "list-drag-handle-symbolic", 20, GTK_ICON_LOOKUP_FORCE_SIZE)) {
      if (GdkPixbuf* hand = gtk_icon_info_load_symbolic(info, &secondary, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        gdk_cairo_set_source_pixbuf(cr, hand, w - 32, h - 20 - 20);
        cairo_paint(cr);
        g_object_unref(hand);
      }
      g_object_unref(info);
    }
  }
  return TRUE;
}

// Paints the tile with draw_tile into an off-screen image, so what follows the pointer looks like
// the tile itself.
void drag_begin(GtkWidget* widget, GdkDragContext* context, gpointer) {
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  draw_tile(widget, cr, nullptr);
  cairo_destroy(cr);
  gtk_drag_set_icon_surface(context, surface);
  // Drops this function's reference; GTK holds its own for the length of the drag.
  cairo_surface_destroy(surface);
}

void drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  Controller& c = controller();
  // GTK expects a list ended by null and only reads it, which is why the const_cast is acceptable.
  gchar* uris[] = {const_cast<gchar*>(c.app_uri.c_str()), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

// Brings the tile in line with c.draggable and c.pane, which must be set first. It runs at each
// show and again when the tile is realised, because the cursor needs a GdkWindow and the first
// show comes before there is one.
void apply_draggability() {
  Controller& c = controller();
  GtkWidget* tile = c.tile;
  if (c.draggable) {
    static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    // The offered type matches the URI list that drag_data_get supplies.
    gtk_drag_source_set(tile, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    gtk_widget_set_tooltip_text(tile, "Drag this app into the list above");
  } else {
    gtk_drag_source_unset(tile);
    gtk_widget_set_tooltip_text(tile, nullptr);
  }
  const PanelTexts texts = panel_texts(c.pane, kAppName, c.file_name);
  atk_object_set_name(gtk_widget_get_accessible(tile), texts.accessibility_label.c_str());
  if (GdkWindow* window = gtk_widget_get_window(tile)) {
    GdkCursor* cursor =
        c.draggable ? gdk_cursor_new_from_name(gdk_window_get_display(window), "grab") : nullptr;
    // A null cursor makes the window use its parent's again, which undoes the grab hand of an
    // earlier pane.
    gdk_window_set_cursor(window, cursor);
    if (cursor) g_object_unref(cursor);
  }
  gtk_widget_queue_draw(tile);
}

// --- The panel --------------------------------------------------------------------------------------

void stop_timer() {
  Controller& c = controller();
  // Must not run from inside a tick with the id still set, because that tick ends its own source
  // by its return value; tick clears the id first.
  if (c.timer != 0) g_source_remove(c.timer);
  c.timer = 0;
  update_state([](HelperSnapshot& s) { s.ticking = false; });
}

void close_panel() {
  Controller& c = controller();
  gtk_widget_hide(c.panel);
  stop_timer();
  update_state([](HelperSnapshot& s) {
    s.visible = false;
    s.closed = true;
  });
}

// The close button: the panel stays allocated for the next show.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  close_panel();
  // TRUE stops GTK's default handling, which would destroy the window and leave c.panel, c.tile
  // and c.message dangling.
  return TRUE;
}

// A press on the background moves the panel.
gboolean on_background_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->button != 1) return FALSE;
  // Hands the move to the window manager, which follows the pointer from here. The next tick that
  // decides to show the panel places it by the rules again.
  gtk_window_begin_move_drag(GTK_WINDOW(gtk_widget_get_toplevel(widget)), static_cast<gint>(event->button),
                             static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

void build_panel() {
  Controller& c = controller();
  std::error_code ec;
  // This link names the running executable. If it cannot be read, file_name and app_uri stay empty
  // and the tile shows its fallback name.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    c.file_name = exe.filename().string();
    // Escapes the path as a URI needs; the result is null on failure and otherwise has to be
    // freed.
    if (gchar* uri = g_filename_to_uri(exe.c_str(), nullptr, nullptr)) {
      c.app_uri = uri;
      g_free(uri);
    }
  }
  GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_type_hint(GTK_WINDOW(panel), GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_keep_above(GTK_WINDOW(panel), TRUE);          // a floating panel
  gtk_window_set_focus_on_map(GTK_WINDOW(panel), FALSE);       // shown without taking the focus
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(panel), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(panel), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(panel), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(panel), static_cast<gint>(kPanelWidth), static_cast<gint>(kPanelHeight));
  // With this gravity gtk_window_move places the top-left corner of the frame, title bar included,
  // which is the corner that tick computes.
  gtk_window_set_gravity(GTK_WINDOW(panel), GDK_GRAVITY_NORTH_WEST);
  g_signal_connect(panel, "delete-event", G_CALLBACK(on_delete), nullptr);

  // A GtkFixed has no window of its own to receive button presses, so an event box wraps it.
  GtkWidget* background = gtk_event_box_new();
  g_signal_connect(background, "button-press-event", G_CALLBACK(on_background_press), nullptr);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, static_cast<gint>(kPanelWidth), static_cast<gint>(kPanelHeight));
  gtk_container_add(GTK_CONTAINER(background), fixed);
  gtk_container_add(GTK_CONTAINER(panel), background);

  GtkWidget* tile = gtk_drawing_area_new();
  gtk_widget_set_size_request(tile, static_cast<gint>(kTileWidth), static_cast<gint>(kTileHeight));
  gtk_widget_add_events(tile, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(tile, "draw", G_CALLBACK(draw_tile), nullptr);
  g_signal_connect(tile, "drag-begin", G_CALLBACK(drag_begin), nullptr);
  g_signal_connect(tile, "drag-data-get", G_CALLBACK(drag_data_get), nullptr);
  // A press on the tile never moves the panel.
  g_signal_connect(tile, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer) -> gboolean {
                     return TRUE;
                   }),
                   nullptr);
  // Connected to run after GTK's own realize handler, when the tile's GdkWindow exists and can
  // take the cursor.
  g_signal_connect_after(tile, "realize", G_CALLBACK(+[](GtkWidget*, gpointer) { apply_draggability(); }), nullptr);
  gtk_fixed_put(GTK_FIXED(fixed), tile, static_cast<gint>(kTileX), static_cast<gint>(kTileY));

  GtkWidget* message = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  gtk_label_set_justify(GTK_LABEL(message), GTK_JUSTIFY_CENTER);
  gtk_label_set_xalign(GTK_LABEL(message), 0.5);
  gtk_widget_set_size_request(message, static_cast<gint>(kMessageWidth), static_cast<gint>(kMessageHeight));
  gtk_style_context_add_class(gtk_widget_get_style_context(message), "dim-label");
  PangoAttrList* attributes = pango_attr_list_new();
  // The size is absolute, in device units and not points. The list takes over the attribute, so
  // only the list is released below.
  pango_attr_list_insert(attributes, pango_attr_size_new_absolute(12 * PANGO_SCALE));
  gtk_label_set_attributes(GTK_LABEL(message), attributes);
  pango_attr_list_unref(attributes);
  gtk_fixed_put(GTK_FIXED(fixed), message, static_cast<gint>(kMessageX), static_cast<gint>(kMessageY));

  // Shows the contents but not the panel itself, which stays hidden until a tick decides to show
  // it.
  gtk_widget_show_all(background);
  c.panel = panel;
  c.tile = tile;
  c.message = message;
  update_state([&](HelperSnapshot& s) {
    s.tile_name = c.file_name.empty() ? "Framewell.app" : c.file_name;
    s.drag_uri = c.app_uri;
  });
}

// Desktop rectangles in top-left points.
Rect frame_of(GdkWindow* window) {
  GdkRectangle r{};
  // The extents include the window manager's decorations, so the panel is placed below the whole
  // frame and not over its border.
  gdk_window_get_frame_extents(window, &r);
  return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
          static_cast<double>(r.height)};
}

// What a tick sees: the stand-in decides whether the settings are "running"; this process's own
// visible windows, the active one first, stand in for the settings windows.
TickInputs desktop_now(double age_seconds, double* main_top, double* main_height) {
  Controller& c = controller();
  TickInputs in;
  in.age_seconds = age_seconds;
  // A refused permission stands for open settings. Once it is granted this turns false, and
  // decide_tick hides the panel and later closes it.
  in.settings_running = fw::native::permissions::permission_denied(c.pane);

  GdkScreen* screen = gdk_screen_get_default();
  GdkWindow* active = screen ? gdk_screen_get_active_window(screen) : nullptr;
  GdkWindow* panel_window = gtk_widget_get_window(c.panel);
  // When the active window is unknown it counts as ours, so the panel is not hidden on desktops
  // that do not report one.
  bool ours_active = active == nullptr;
  std::vector<SettingsWindow> front, rest;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* it = toplevels; it != nullptr; it = it->next) {
    GtkWidget* widget = GTK_WIDGET(it->data);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr) continue;
    // Tested before the filters below, so that an active window which they skip, such as the
    // panel, still counts as ours.
    if (window == active) ours_active = true;
    // The panel has to be left out, or it would be placed under itself.
    if (widget == c.panel || !gtk_widget_get_visible(widget) || !gdk_window_is_viewable(window)) continue;
    if (gtk_window_get_window_type(GTK_WINDOW(widget)) != GTK_WINDOW_TOPLEVEL) continue;
    (window == active ? front : rest).push_back({frame_of(window), true});
  }
  // Frees only the list; the widgets in it are not owned here.
  g_list_free(toplevels);
  if (active != nullptr && active == panel_window) ours_active = true;
  if (active) g_object_unref(active);
  in.settings_or_self_frontmost = ours_active;

  // Screens in the rules' bottom-left space: y measured up from the bottom of the first monitor,
  // whose top lies at desktop y = main_top.
  GdkDisplay* display = gdk_display_get_default();
  const int monitors = display ? gdk_display_get_n_monitors(display) : 0;
  *main_top = 0;
  *main_height = 0;
  for (int i = 0; i < monitors; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g{}, wa{};
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &wa);
    // The first monitor fixes the origin for all the others, so its values must be set before flip
    // is first used.
    if (i == 0) {
      *main_top = g.y;
      *main_height = g.height;
    }
    // For a first monitor at y = 0 and 1080 high, a work area at y = 30 and 1050 high gets the
    // bottom edge 1080 - (30 + 1050) = 0. A second monitor at y = 0 and 1440 high gets -360.
    auto flip = [&](const GdkRectangle& r) {
      return Rect{static_cast<double>(r.x), *main_height - (r.y - *main_top + r.height), static_cast<double>(r.width),
                  static_cast<double>(r.height)};
    };
    in.screen_frames.push_back(flip(g));
    in.visible_frames.push_back(flip(wa));
  }
  // The active window goes first because decide_tick takes the first window that is large enough.
  for (auto* list : {&front, &rest}) {
    for (SettingsWindow w : *list) {
      // Window bounds stay top-down and are only shifted to the first monitor's top; panel_origin
      // does the flip for them.
      w.bounds.y -= *main_top;
      in.settings_windows.push_back(w);
    }
  }
  // Until the panel is on screen it has no frame to measure, and the size fields keep their
  // defaults.
  if (panel_window != nullptr && gdk_window_is_viewable(panel_window)) {
    const Rect frame = frame_of(panel_window);
    in.panel_frame_width = frame.width;
    in.panel_frame_height = frame.height;
  }
  return in;
}

gboolean tick(gpointer) {
  Controller& c = controller();
  const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.opened_at).count();
  double main_top = 0, main_height = 0;
  const TickInputs in = desktop_now(age, &main_top, &main_height);
  const TickDecision decision = decide_tick(in);
  if (decision.action == TickAction::Close) {
    c.timer = 0;  // this source ends by the return below
    close_panel();
    return G_SOURCE_REMOVE;
  }
  if (decision.action == TickAction::Hide) {
    // The timer goes on, so a later tick can bring the panel back; only a close ends the ticks.
    gtk_widget_hide(c.panel);
    update_state([](HelperSnapshot& s) { s.visible = false; });
    return G_SOURCE_CONTINUE;
  }
  // Back to the desktop's top-left space; shown in front without taking the focus.
  const double x = decision.x;
  // decision.y is the panel's lower edge measured upwards. With the main monitor at 0 and 1080
  // high, y = 200 and a frame 150 high, the top lands at 1080 - 350 = 730.
  const double y = main_top + main_height - (decision.y + in.panel_frame_height);
  gtk_window_move(GTK_WINDOW(c.panel), static_cast<gint>(std::lround(x)), static_cast<gint>(std::lround(y)));
  // Shown after the move, so the panel does not first appear at its old place.
  if (!gtk_widget_get_visible(c.panel)) gtk_widget_show(c.panel);
  if (GdkWindow* window = gtk_widget_get_window(c.panel)) gdk_window_raise(window);
  update_state([&](HelperSnapshot& s) {
    s.visible = true;
    s.x = x;
    s.y = y;
  });
  return G_SOURCE_CONTINUE;
}

// The show itself, on the GTK main thread.
gboolean show_on_main(gpointer data) {
  // Takes over the string allocated by the request, so it is freed on return.
  std::unique_ptr<std::string> pane(static_cast<std::string*>(data));
  Controller& c = controller();
  // The panel must exist before the lines below, which use its widgets and the file name found
  // while building it.
  if (c.panel == nullptr) build_panel();
  c.pane = *pane;
  c.draggable = pane_is_draggable(c.pane);
  const PanelTexts texts = panel_texts(c.pane, kAppName, c.file_name);
  gtk_window_set_title(GTK_WINDOW(c.panel), texts.title.c_str());
  gtk_label_set_text(GTK_LABEL(c.message), texts.message.c_str());
  apply_draggability();
  // Restarts the age that the closing rules measure, so a repeated show gets its full time.
  c.opened_at = std::chrono::steady_clock::now();
  // Without this a second show would leave two timers running, with the id of only one known.
  if (c.timer != 0) g_source_remove(c.timer);
  c.timer = g_timeout_add(static_cast<guint>(kTickSeconds * 1000), tick, nullptr);
  update_state([](HelperSnapshot& s) {
    s.closed = false;
    s.ticking = true;
  });
  // Places the panel at once instead of after the first interval.
  tick(nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

HelperSnapshot helper_snapshot() {
  Controller& c = controller();
  // The copy is made under the lock, so its fields belong together.
  std::lock_guard lock(c.mutex);
  return c.state;
}

}  // namespace fw::native::permission_helper

extern "C" void framewell_show_permission_helper(const char* pane) {
  using namespace fw::native::permission_helper;
  // Null means the screen recording pane. The copy lets the caller's string go away before the
  // queued show runs.
  const std::string name = pane != nullptr ? pane : "screen-recording";
  update_state([&](HelperSnapshot& s) {
    s.exists = true;
    s.pane = name;
    // The tile name is empty until the panel has been built, so the first request uses the
    // fallback here.
    s.texts = panel_texts(name, kAppName, s.tile_name.empty() ? "Framewell" : s.tile_name);
    s.draggable = pane_is_draggable(name);
  });
  // g_idle_add may be called from any thread; show_on_main then runs on the main loop and frees
  // the string.
  g_idle_add(show_on_main, new std::string(name));
}
