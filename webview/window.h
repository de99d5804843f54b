// Native windows of the shell, found by label: a GtkWindow whose content is a GtkOverlay holding the
// window's WebKitWebView below (plain windows have none) and any views laid over it.
// Every method of Window runs on the main thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GtkCssProvider GtkCssProvider;

namespace webview {

class App;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum class Theme { System, Light, Dark };

// How a window is built. Sizes and positions are logical pixels (GTK's units).
struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // relative to the bundle origin, or an address of that origin
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;  // RGBA visual, transparent web view background
  bool always_on_top = false;  // keep-above
  bool visible = true;
  bool focus = true;  // take the focus when shown
  bool skip_taskbar = false;
  std::optional<Rgba> background_color;  // native window and web view
  Theme theme = Theme::System;
  bool devtools = false;
  bool maximized = false;
  // A data store of the view's own: its storage, cookies and caches live in this folder (created
  // 0700 when missing), in a web context of its own that serves the shell's schemes like the shared
  // one. None: the shared default store.
  std::optional<std::filesystem::path> data_directory;
  // False: a plain window without a web view (no page, `url` and the view options are unused).
  bool web_view = true;
};

// Reads window options from their JSON keys ("label", "url", "title", "width", "height",
// "minWidth", "minHeight", "maxWidth", "maxHeight", "x", "y", "center", "resizable", "decorations",
// "transparent", "alwaysOnTop", "visible", "focus", "skipTaskbar", "backgroundColor" as
// [r, g, b(, a)], "theme" "dark"/"light", "devtools"); other keys are ignored.
std::expected<WindowOptions, std::string> window_options_from_json(const fw::json::Value& value);

enum class WindowEvent { CloseRequested, Destroyed, Focused, Blurred, Moved, Resized };

// Why a view's web content process ended. ByApi is an ending through Window::terminate_web_process
// (or another call of the shell); only the application's observer (App::set_web_process_observer)
// sees it, never a window's own handler.
enum class WebProcessEnd { Crashed, MemoryLimit, ByApi };
// "crashed", "exceeded its memory limit" or "was ended by the shell".
const char* web_process_end_text(WebProcessEnd end);

struct Size {
  double width = 0, height = 0;
};
struct Position {
  double x = 0, y = 0;
};

class Window {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  WebKitWebView* web_view() const { return view_; }
  GtkWidget* widget() const { return window_; }
  // The GtkOverlay that is the window's only child; the web view is its main child.
  GtkWidget* content() const { return overlay_; }
  std::string url() const;  // the page's current address

  void show();
  void hide();
  bool is_visible() const;
  void focus();
  bool is_focused() const;
  // Asks the window to close (the "delete" path: CloseRequested, then destroyed).
  void close();
  // Destroys at once. The Window object is gone when this returns.
  void destroy();
  // Consulted on each close request, after the CloseRequested handlers: false holds the close back
  // (the window stays). None: every close proceeds.
  void set_close_filter(std::function<bool()> allow) { close_filter_ = std::move(allow); }
  // Ends the view's web content process (the page shows its crash state until the view goes).
  // False when the view is already closed.
  bool terminate_web_process();
  // Consulted on the main thread when the view's web content process ends by itself (a crash, the
  // kernel or WebKit ending it for its memory): the handler decides what the window does. Without
  // one the page is loaded again in a new process, so that no window stays a dead grey rectangle.
  // Either way the shell logs the end to standard error.
  void set_web_process_handler(std::function<void(WebProcessEnd)> handler) { web_process_handler_ = std::move(handler); }
  // Loads `url` (relative to the bundle origin, or an address of it) in the view; false when the
  // view is closed or the address is of another origin.
  bool load_page(const std::string& url);
  // Removes and destroys the web view while the window stays; the view's methods then act on
  // nothing (web_view() is null). False when it was already closed.
  bool close_web_view();

  void set_title(const std::string& title);
  std::string title() const;
  void set_size(Size size);
  Size inner_size() const;
  Size outer_size() const;  // with the frame of the window manager
  void set_min_size(std::optional<Size> size);
  void set_max_size(std::optional<Size> size);
  void set_position(Position position);
  Position inner_position() const;
  Position outer_position() const;
  void center();
  double scale_factor() const;

  void set_resizable(bool on);
  bool is_resizable() const;
  void set_decorations(bool on);
  bool is_decorated() const;
  void set_always_on_top(bool on);
  bool is_always_on_top() const { return always_on_top_; }
  void set_skip_taskbar(bool on);
  // Lets pointer events pass through the window (an empty input shape) or catches them again.
  void set_ignore_cursor_events(bool on);
  void set_background_color(std::optional<Rgba> color);
  void set_theme(Theme theme);
  Theme theme() const { return theme_; }

  void minimize();
  void unminimize();
  bool is_minimized() const;
  void maximize();
  void unmaximize();
  bool is_maximized() const;
  // Whether the window manager offers the minimise and maximise actions (Motif function hints).
  void set_minimizable(bool on);
  bool is_minimizable() const { return minimizable_; }
  void set_maximizable(bool on);
  bool is_maximizable() const { return maximizable_; }
  // Hands the window to the window manager to move with the pointer, as from a title bar: the
  // pressed button (the first when none is) at the pointer's current position.
  void start_dragging();

  // Handlers run on the main thread, in the order added; Destroyed is the last event.
  void add_event_handler(std::function<void(WindowEvent)> handler);

  // Switches the web engine feature `identifier` (as WebKit names it, such as "WebGPU") of this
  // view. False when this WebKit has no such feature.
  bool set_feature_enabled(std::string_view identifier, bool on);
  // Hands a "text/uri-list" drop at `x`, `y` (view pixels) to the window's own page, as the view's
  // drag destination does: "framewell://drag-drop" with the local paths. Main thread; false when no
  // local path was named or the window shows no bundle page.
  bool take_file_drop(std::string_view uri_list, double x, double y);
  // The window's own data folder (WindowOptions::data_directory), if it has one.
  const std::optional<std::filesystem::path>& data_directory() const { return data_directory_; }

 private:
  friend class App;
  Window(App& app, std::string label);
  void emit(WindowEvent event);
  void web_process_ended(WebProcessEnd end);
  void apply_size_hints();
  void apply_functions();
  // Tells the file-drop observer, then hands the payload to the page.
  bool hand_file_drop(fw::json::Value payload);
  // The page's JSON invokes (script message handler with reply). Main thread.
  static int handle_script_message(void* message, void* reply, Window* window);

  App& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;         // owned by GTK's toplevel list; destroyed by destroy()
  GtkWidget* overlay_ = nullptr;        // child of window_
  WebKitWebView* view_ = nullptr;       // main child of overlay_; none in a plain window
  WebKitUserContentManager* content_ = nullptr;  // one per web view; holds a reference
  WebKitWebContext* context_ = nullptr;          // own context of a data folder; holds a reference
  std::optional<std::filesystem::path> data_directory_;
  std::optional<Size> min_size_, max_size_;
  Size size_;              // the size last asked for
  bool resizable_ = true;  // false: the hints pin the size to size_
  bool always_on_top_ = false;
  bool minimizable_ = true, maximizable_ = true;
  bool ignore_cursor_ = false;
  Theme theme_ = Theme::System;
  GtkCssProvider* css_ = nullptr;  // the background colour, owned
  int last_x_ = 0, last_y_ = 0, last_width_ = 0, last_height_ = 0;  // last configure event
  std::vector<std::function<void(WindowEvent)>> handlers_;
  std::function<bool()> close_filter_;
  std::function<void(WebProcessEnd)> web_process_handler_;
};

}  // namespace webview
