/*
 * Builds GTK 3 top-level windows, most of whose content is an overlay that may hold a WebKitGTK
 * web view, and carries script messages, file drops and window events between them and the App.
 * App::create_window checks the options, puts the new Window into the App's map, builds the
 * widgets, connects the signals and loads the page last. Signal handlers receive raw Window or
 * App::Impl pointers, so they depend on those objects outliving the widgets. The map owns the
 * Window: GTK's "destroy" signal clears the widget pointers and erases the entry, after which a
 * Window pointer must not be used. The stored size, limits and resizable flag together decide the
 * geometry hints GTK gets.
 */
#include "webview/window.h"

#include <cstdio>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include "webview/app_impl.h"
#include "webview/file_drop.h"
#include "webview/media_permission.h"
#include "webview/page_context_menu.h"
#include "webview/uri.h"

namespace webview {
namespace {

GtkWindow* as_window(GtkWidget* w) { return GTK_WINDOW(w); }

// Each call replaces the hints set before. A limit that is absent keeps its bit out of the mask,
// so GTK ignores the zeros in its fields: a minimum of 400x300 with no maximum passes
// GDK_HINT_MIN_SIZE alone, and two absent limits lift both.
void apply_hints(GtkWidget* window, const std::optional<Size>& min, const std::optional<Size>& max) {
  GdkGeometry g{};
  int mask = 0;
  if (min) {
    g.min_width = static_cast<int>(min->width);
    g.min_height = static_cast<int>(min->height);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (max) {
    g.max_width = static_cast<int>(max->width);
    g.max_height = static_cast<int>(max->height);
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &g, static_cast<GdkWindowHints>(mask));
}

// GDK wants channels from 0 to 1, so 255 becomes 1.0 and 128 about 0.502.
GdkRGBA to_gdk(Rgba c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

// Keeps three outcomes apart: an error for a value of the wrong type, an empty optional for a
// missing or null key, and the number itself. Callers need the middle one to leave a default
// alone.
std::expected<std::optional<double>, std::string> read_number(const fw::json::Value& v, const char* key) {
  const auto it = v.find(key);
  if (it == v.end() || it->is_null()) return std::optional<double>();
  if (!it->is_number()) return std::unexpected(fmt::format("window options: {} is not a number", key));
  return std::optional<double>(it->get<double>());
}

// Has the same three outcomes as read_number. A number is not taken for a flag, so 1 is an error
// rather than true.
std::expected<std::optional<bool>, std::string> read_bool(const fw::json::Value& v, const char* key) {
  const auto it = v.find(key);
  if (it == v.end() || it->is_null()) return std::optional<bool>();
  if (!it->is_boolean()) return std::unexpected(fmt::format("window options: {} is not a boolean", key));
  return std::optional<bool>(it->get<bool>());
}

// A web context over a website data manager rooted in `folder`: data in the folder itself, caches
// in its "cache" folder. The folder is created private to the user.
std::expected<WebKitWebContext*, std::string> own_web_context(const std::filesystem::path& folder) {
  // A relative path would make the store depend on the working directory of the process.
  if (!folder.is_absolute()) return std::unexpected("the data folder is not absolute: " + folder.string());
  std::error_code ec;
  // An existing folder is no error here, so ec is tested and not the returned bool.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("creating the data folder {}: {}", folder.string(), ec.message()));
  // This replaces the mode instead of adding to it, so a folder that already existed with wider
  // access also loses its group and other permissions.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  if (ec) return std::unexpected(fmt::format("making the data folder {} private: {}", folder.string(), ec.message()));
  const std::string data = folder.string();
  const std::string cache = (folder / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The reference to the new context passes to the caller; create_window stores it in context_ and
  // ~Window drops it.
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);  // the context holds it
  return context;
}

}  // namespace

// Script message handler with reply: one JSON invoke from the page of `window`.
int Window::handle_script_message(void* message_ptr, void* reply_ptr, Window* window) {
  auto* message = static_cast<JSCValue*>(message_ptr);
  auto* reply = static_cast<WebKitScriptMessageReply*>(reply_ptr);
  App::Impl& impl = *window->app_.impl_;
  // The answer may come after this handler has returned, so the reply and its script context each
  // get a reference of their own here.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  // Holds that one pair of references. Copies of deliver and the tasks it posts share it through a
  // shared_ptr, and the last of them to go releases both.
  struct Target {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    ~Target() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  };
  auto target = std::make_shared<Target>();
  target->reply = reply;
  target->context = context;
  // Held weakly so that a pending answer does not keep the queue alive; an answer given once the
  // queue is gone is dropped.
  std::weak_ptr<MainQueue> queue = impl.queue;
  App::Impl* owner = &impl;
  auto deliver = [target, queue, owner](Reply value) {
    // The answer is always posted, even when it is given during dispatch, so deliver_script_reply
    // runs as a task of the queue and not inside the responder's call.
    if (auto q = queue.lock())
      q->post([target, owner, value = std::move(value)]() mutable {
        deliver_script_reply(*owner, target->reply, target->context, std::move(value));
      });
  };

  std::string text;
  // A message that is not a string leaves the text empty and still goes through
  // parse_invoke_message, so there is a single place where malformed input is judged.
  if (jsc_value_is_string(message)) {
    // JSC hands over a newly allocated string, which is copied before it is freed.
    char* s = jsc_value_to_string(message);
    text = s;
    g_free(s);
  }
  auto parsed = parse_invoke_message(text);
  if (!parsed) {
    // No command name is known at this point, so the rejection goes out under "invoke". Returning
    // TRUE tells WebKit that the message is handled and that the reply comes through the object
    // kept above.
    Responder("invoke", deliver).reject(parsed.error());
    return TRUE;
  }
  // Label and address are taken now, so the command sees the page as it was when the message
  // arrived, even if the view navigates before the answer. The command is copied, not moved,
  // because the Responder needs it as well.
  Invocation inv{parsed->command, window->label(), window->url(), std::move(parsed->args),
                 Responder(parsed->command, deliver)};
  impl.dispatch(std::move(inv), parsed->key);
  return TRUE;
}

// Missing and null keys keep the defaults of WindowOptions, and unknown keys are ignored. The
// first value of a wrong type ends the call with an error, so a caller never gets half-read
// options. The data directory, the web view flag and the maximized flag are not read from JSON.
std::expected<WindowOptions, std::string> window_options_from_json(const fw::json::Value& v) {
  if (!v.is_object()) return std::unexpected(std::string("window options: not an object"));
  WindowOptions o;
  for (const auto& [key, target] : {std::pair{"label", &o.label}, std::pair{"url", &o.url}, std::pair{"title", &o.title}}) {
    const auto it = v.find(key);
    if (it == v.end() || it->is_null()) continue;
    if (!it->is_string()) return std::unexpected(fmt::format("window options: {} is not text", key));
    *target = it->get<std::string>();
  }
  const std::pair<const char*, double*> sizes[] = {{"width", &o.width}, {"height", &o.height}};
  for (const auto& [key, target] : sizes) {
    auto n = read_number(v, key);
    if (!n) return std::unexpected(n.error());
    // The outer layer of n is the error check and the inner one tells whether the key was present;
    // only a present number overwrites the default.
    if (*n) *target = **n;
  }
  const std::pair<const char*, std::optional<double>*> optional_numbers[] = {
      {"minWidth", &o.min_width}, {"minHeight", &o.min_height}, {"maxWidth", &o.max_width},
      {"maxHeight", &o.max_height}, {"x", &o.x}, {"y", &o.y}};
  // These targets are optional themselves, so an absent key is stored as empty; create_window
  // later tells "no limit" from a limit of 0 by this.
  for (const auto& [key, target] : optional_numbers) {
    auto n = read_number(v, key);
    if (!n) return std::unexpected(n.error());
    *target = *n;
  }
  const std::pair<const char*, bool*> flags[] = {
      {"center", &o.center},           {"resizable", &o.resizable},     {"decorations", &o.decorations},
      {"transparent", &o.transparent}, {"alwaysOnTop", &o.always_on_top}, {"visible", &o.visible},
      {"focus", &o.focus},             {"skipTaskbar", &o.skip_taskbar}, {"devtools", &o.devtools}};
  for (const auto& [key, target] : flags) {
    auto b = read_bool(v, key);
    if (!b) return std::unexpected(b.error());
    if (*b) *target = **b;
  }
  if (const auto it = v.find("backgroundColor"); it != v.end() && !it->is_null()) {
    if (!it->is_array() || (it->size() != 3 && it->size() != 4))
      return std::unexpected(std::string("window options: backgroundColor is not [r, g, b] or [r, g, b, a]"));
    // Alpha starts at 255, so three elements give an opaque colour: [10, 20, 30] becomes {10, 20,
    // 30, 255}.
    std::uint8_t c[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < it->size(); ++i) {
      const auto& e = (*it)[i];
      // The range is tested in 64 bits before the value is narrowed, so 256 is refused instead of
      // wrapping to 0.
      if (!e.is_number_integer() || e.get<std::int64_t>() < 0 || e.get<std::int64_t>() > 255)
        return std::unexpected(std::string("window options: backgroundColor holds a value outside 0-255"));
      c[i] = static_cast<std::uint8_t>(e.get<int>());
    }
    o.background_color = Rgba{c[0], c[1], c[2], c[3]};
  }
  if (const auto it = v.find("theme"); it != v.end() && !it->is_null()) {
    // Theme::System has no text form: leaving the key out keeps the default, while "system" is
    // refused like any other word.
    if (*it == "dark") o.theme = Theme::Dark;
    else if (*it == "light") o.theme = Theme::Light;
    else return std::unexpected(std::string("window options: theme is neither \"dark\" nor \"light\""));
  }
  return o;
}

// ---- creation ---------------------------------------------------------------------------------

namespace {

// A page of the bundle: a relative `url` made absolute at `origin`; none for another origin.
std::optional<std::string> page_address(std::string url, const std::string& origin) {
  // An address without an origin is joined to the bundle's with exactly one slash: "index.html"
  // and "/index.html" both become origin + "/index.html".
  if (origin_of(url).empty() && !url.starts_with("about:")) {
    while (url.starts_with('/')) url.erase(0, 1);
    return origin + "/" + url;
  }
  // An about: address arrives here without having been joined. about:blank is admitted by name,
  // since it does not carry the bundle's origin.
  if (!is_same_origin(url, origin) && url != "about:blank") return std::nullopt;
  return url;
}

}  // namespace

// Every check that can fail comes before the Window enters the map, so a failed call leaves no
// window behind, though the data folder may already have been created. The returned pointer is
// borrowed: the map owns the Window until it is destroyed.
std::expected<Window*, std::string> App::create_window(const WindowOptions& o) {
  auto fail = [&](std::string cause) { return std::unexpected(fmt::format("creating window {}: {}", o.label, cause)); };
  if (!is_main_thread()) return fail("not on the main thread");
  if (o.label.empty()) return fail("no label");
  // The label is the key for the window and for its listeners. The map would not keep a second
  // entry under it, and w would be left without an owner.
  if (window(o.label)) return fail("a window with this label already exists");
  const std::optional<std::string> resolved = page_address(o.url, impl_->origin);
  if (!resolved) return fail("the address is not of the bundle origin: " + o.url);
  const std::string& url = *resolved;

  WebKitWebContext* context = nullptr;
  // A data directory matters only to a web view, so it is ignored for a window without one.
  if (o.data_directory && o.web_view) {
    auto made = own_web_context(*o.data_directory);
    if (!made) return fail(made.error());
    context = *made;
    // Custom schemes belong to one web context, so a new context has to be given them before its
    // view loads a page.
    impl_->register_schemes(context);
  }

  std::unique_ptr<Window> owned(new Window(*this, o.label));
  Window* w = owned.get();
  impl_->windows.emplace(o.label, std::move(owned));
  if (context) {
    // From here the Window owns the context reference.
    w->context_ = context;
    w->data_directory_ = o.data_directory;
    // stores_in_use maps a data folder to the label using it; ~Window removes the entry under the
    // same mutex.
    std::lock_guard lock(impl_->stores_mutex);
    impl_->stores_in_use[*o.data_directory] = o.label;
  }

  w->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = as_window(w->window_);
  if (o.transparent) {
    // The visual must be chosen before the window is realized. A screen without an RGBA visual
    // returns null, and the window then keeps its default one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window_)))
      gtk_widget_set_visual(w->window_, visual);
    gtk_widget_set_app_paintable(w->window_, TRUE);
  }
  gtk_window_set_title(gw, o.title.c_str());
  gtk_window_set_default_size(gw, static_cast<int>(o.width), static_cast<int>(o.height));
  // size_ and resizable_ must be stored before the first call of apply_size_hints, which pins a
  // fixed window to size_.
  w->size_ = Size{o.width, o.height};
  w->resizable_ = o.resizable;
  gtk_window_set_decorated(gw, o.decorations);
  gtk_window_set_focus_on_map(gw, o.focus);
  if (o.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  // A position needs both coordinates; x without y is ignored.
  if (o.x && o.y) gtk_window_move(gw, static_cast<int>(*o.x), static_cast<int>(*o.y));
  // A missing half becomes 0, which is no lower limit: a minimum width of 400 alone gives 400x0.
  if (o.min_width || o.min_height) w->set_min_size(Size{o.min_width.value_or(0), o.min_height.value_or(0)});
  // A missing half becomes G_MAXSHORT, in effect no upper limit: a maximum width of 800 alone
  // gives 800x32767.
  if (o.max_width || o.max_height)
    w->set_max_size(Size{o.max_width.value_or(G_MAXSHORT), o.max_height.value_or(G_MAXSHORT)});
  // The two setters above run only when a limit was given. Without this call a fixed window with
  // no limits would not be pinned to its size.
  w->apply_size_hints();
  w->set_always_on_top(o.always_on_top);
  w->set_skip_taskbar(o.skip_taskbar);

  // The content is an overlay: the web view (if any) below, views laid over it above.
  w->overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(w->window_), w->overlay_);
  gtk_widget_show(w->overlay_);
  if (o.web_view) {
    // The Window keeps this reference until ~Window, so the manager outlives the view if
    // close_web_view destroys that first.
    w->content_ = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content_, kInvokeHandlerName, nullptr);
    // The signal detail names the handler, so messages posted under another name do not reach
    // handle_script_message.
    g_signal_connect(w->content_, (std::string("script-message-with-reply-received::") + kInvokeHandlerName).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) {
                       return gboolean(Window::handle_script_message(message, reply, static_cast<Window*>(data)));
                     }),
                     w);
    // The scripts run only in pages under the bundle's origin, so about:blank gets none of them.
    const std::string allow = impl_->origin + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    // The page script of this window is added ahead of those from the options, and all are
    // injected at document start, before the page's own scripts.
    std::vector<std::string> scripts{impl_->page_script_for(o.label)};
    scripts.insert(scripts.end(), impl_->options.page_scripts.begin(), impl_->options.page_scripts.end());
    for (const auto& source : scripts) {
      WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
      webkit_user_content_manager_add_script(w->content_, script);
      webkit_user_script_unref(script);
    }

    // The pages are the application's own: media and sounds start with playback, not only inside a
    // click (the preview mounts each sound clip when the playhead reaches it).
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    // Context, content manager and policies can be set only while the view is constructed, hence
    // g_object_new. Without a context of its own the view uses WebKit's default one.
    w->view_ = WEBKIT_WEB_VIEW(context ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                      w->content_, "website-policies", policies, nullptr)
                                        : g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", w->content_,
                                                       "website-policies", policies, nullptr));
    g_object_unref(policies);
    WebKitSettings* settings = webkit_web_view_get_settings(w->view_);
    webkit_settings_set_enable_developer_extras(settings, o.devtools);
    if (!impl_->options.gl_compositing)
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                o.devtools || impl_->options.console_to_stdout);
    attach_media_permission(w->view_, impl_->origin, impl_->microphone_check);
    // The view paints its own background, which would hide the window's transparency.
    if (o.transparent) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w->view_, &clear);
    }
    // This comes after the clear background, so an explicit colour wins, and after view_ is set,
    // so that the view gets the colour too.
    if (o.background_color) w->set_background_color(o.background_color);
    if (o.theme != Theme::System) w->set_theme(o.theme);

    g_signal_connect(w->view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer data) {
                       return gboolean(static_cast<App::Impl*>(data)->decide_policy(d, t));
                     }),
                     impl_.get());
    // Returning TRUE suppresses the menu, hence the negation: the menu appears only when
    // trim_page_context_menu returns true.
    g_signal_connect(w->view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return !trim_page_context_menu(menu); }),
                     nullptr);
    install_file_drop(w->view_, [w](fw::json::Value payload) { w->hand_file_drop(std::move(payload)); });
    // A page's file input asks the stand-in first (FileDialogStandIn): its answer is chosen unshown.
    g_signal_connect(w->view_, "run-file-chooser",
                     G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) -> gboolean {
                       auto* impl = static_cast<App::Impl*>(data);
                       if (!impl->file_dialog_stand_in) return FALSE;
                       auto canned = impl->file_dialog_stand_in();
                       if (!canned) return FALSE;
                       std::vector<std::string> paths;
                       if (canned->is_string()) paths.push_back(canned->get<std::string>());
                       if (canned->is_array())
                         for (const auto& p : *canned)
                           if (p.is_string()) paths.push_back(p.get<std::string>());
                       // An answer that holds no text, such as an empty list, counts as the user
                       // cancelling. Other elements of a list are skipped: ["/a", 3] selects only
                       // "/a".
                       if (paths.empty()) {
                         webkit_file_chooser_request_cancel(request);
                         return TRUE;
                       }
                       // WebKit takes a null-terminated array. Its pointers borrow from paths,
                       // which must therefore be complete before this loop and unchanged until the
                       // call.
                       std::vector<const gchar*> files;
                       for (const auto& p : paths) files.push_back(p.c_str());
                       files.push_back(nullptr);
                       webkit_file_chooser_request_select_files(request, files.data());
                       return TRUE;
                     }),
                     impl_.get());
    g_signal_connect(w->view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                       auto* self = static_cast<Window*>(data);
                       // Any reason other than the two named ones is reported as a crash.
                       const WebProcessEnd end = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? WebProcessEnd::ByApi
                                                 : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                     ? WebProcessEnd::MemoryLimit
                                                     : WebProcessEnd::Crashed;
                       // The observer hears of every ending, including those by the API, and
                       // before the window's own handling.
                       if (const auto& observer = self->app_.impl_->web_process_observer)
                         run_guarded("web process observer", [&] { observer(self->label_, end); });
                       // Our own ending (terminate_web_process) is the caller's business.
                       if (end != WebProcessEnd::ByApi) self->web_process_ended(end);
                     }),
                     w);
    // The overlay takes over the view's floating reference and owns it from here; view_ is only a
    // borrowed pointer.
    gtk_container_add(GTK_CONTAINER(w->overlay_), GTK_WIDGET(w->view_));
    // A page's window.close() (WebKit allows it for a page that was never navigated away from) takes
    // the same road as the window manager's close button.
    g_signal_connect(w->view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       static_cast<Window*>(data)->close();
                     }),
                     w);

  } else {
    if (o.background_color) w->set_background_color(o.background_color);
    if (o.theme != Theme::System) w->set_theme(o.theme);
  }

  g_signal_connect(w->window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     auto* self = static_cast<Window*>(data);
                     // CloseRequested is sent before the filter is asked, so handlers also see
                     // requests that are then refused.
                     self->emit(WindowEvent::CloseRequested);
                     if (!self->close_filter_) return FALSE;
                     // Only a filter that returns false keeps the window. FALSE as the signal's
                     // result lets GTK go on to destroy it, which leads to the "destroy" handler
                     // below.
                     bool allow = true;
                     run_guarded("window close filter", [&] { allow = self->close_filter_(); });
                     return allow ? FALSE : TRUE;
                   }),
                   w);
  g_signal_connect(w->window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     static_cast<Window*>(data)->emit(WindowEvent::Focused);
                     return FALSE;
                   }),
                   w);
  g_signal_connect(w->window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     static_cast<Window*>(data)->emit(WindowEvent::Blurred);
                     return FALSE;
                   }),
                   w);
  // GTK sends one signal for moves and resizes alike, so the event is compared with the last one
  // seen. Going from 0,0 800x600 to 10,0 800x600 emits Moved alone, and a repeated geometry emits
  // nothing.
  g_signal_connect(w->window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer data) {
                     auto* self = static_cast<Window*>(data);
                     if (e->x != self->last_x_ || e->y != self->last_y_) self->emit(WindowEvent::Moved);
                     if (e->width != self->last_width_ || e->height != self->last_height_)
                       self->emit(WindowEvent::Resized);
                     self->last_x_ = e->x;
                     self->last_y_ = e->y;
                     self->last_width_ = e->width;
                     self->last_height_ = e->height;
                     return FALSE;
                   }),
                   w);
  g_signal_connect(w->window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<Window*>(data);
                     // Handlers hear of the destruction first, while the Window is still in the
                     // map. The widget pointers are cleared next, so that later code cannot reach
                     // dead widgets.
                     self->emit(WindowEvent::Destroyed);
                     self->window_ = nullptr;
                     self->overlay_ = nullptr;
                     self->view_ = nullptr;
                     {
                       // The inner scope releases this mutex before the Window is deleted, as
                       // ~Window may take another one.
                       std::lock_guard lock(self->app_.impl_->listen_mutex);
                       self->app_.impl_->listeners.erase(self->label_);
                     }
                     // This has to stay the last statement that touches self.
                     self->app_.impl_->windows.erase(self->label_);  // deletes self
                   }),
                   w);

  forward_window_events(*this, *w);
  if (w->view_) {
    // Loading waits until the scripts, message handler, settings and signals are in place, so that
    // the first page already has them.
    webkit_web_view_load_uri(w->view_, url.c_str());
    gtk_widget_show(GTK_WIDGET(w->view_));
  }
  if (o.maximized) w->maximize();
  // A window created hidden is realized all the same, so methods that need its GdkWindow, such as
  // inner_position, find one.
  if (o.visible) w->show();
  else gtk_widget_realize(w->window_);
  return w;
}

// ---- Window ---------------------------------------------------------------------------------

Window::Window(App& app, std::string label) : app_(app), label_(std::move(label)) {}

// Widgets are not released here: GTK destroys them, and its "destroy" handler erases the map
// entry, which runs this. The folder's entry goes only after the context reference has been
// dropped.
Window::~Window() {
  if (content_) g_object_unref(content_);
  if (context_) g_object_unref(context_);
  if (data_directory_) {
    std::lock_guard lock(app_.impl_->stores_mutex);
    app_.impl_->stores_in_use.erase(*data_directory_);
  }
}

// Searches all of WebKit's features for the identifier and returns false if there is no view or no
// match. The features belong to the list, so the setting is applied before the list is released.
bool Window::set_feature_enabled(std::string_view identifier, bool on) {
  if (!view_) return false;
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const char* id = webkit_feature_get_identifier(feature);
    if (id == nullptr || identifier != id) continue;
    webkit_settings_set_feature_enabled(webkit_web_view_get_settings(view_), feature, on);
    found = true;
  }
  webkit_feature_list_unref(features);
  return found;
}


// The loop runs over the copy, so add_event_handler cannot invalidate it; a handler added during
// an event first hears the next one.
void Window::emit(WindowEvent event) {
  const auto handlers = handlers_;  // a handler may add another
  for (const auto& h : handlers) run_guarded("window event handler", [&] { h(event); });
}

void Window::add_event_handler(std::function<void(WindowEvent)> handler) { handlers_.push_back(std::move(handler)); }

std::string Window::url() const {
  // WebKit returns null before anything is loaded; that and a missing view both give an empty
  // string.
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void Window::show() {
  gtk_widget_show(window_);
  // Each show applies the empty input shape again for a window that is to let the pointer through.
  if (ignore_cursor_) set_ignore_cursor_events(true);
}
void Window::hide() { gtk_widget_hide(window_); }
bool Window::is_visible() const { return gtk_widget_get_visible(window_); }
void Window::focus() { gtk_window_present_with_time(as_window(window_), GDK_CURRENT_TIME); }
bool Window::is_focused() const { return gtk_window_is_active(as_window(window_)); }
// Takes the route of the title bar's button: "delete-event" emits CloseRequested, and the close
// filter can still refuse.
void Window::close() { gtk_window_close(as_window(window_)); }
// Skips CloseRequested and the close filter. The "destroy" handler deletes this Window during the
// call, so nothing may use it afterwards.
void Window::destroy() { gtk_widget_destroy(window_); }

// Lets a caller hand in a drop as a URI list and ends in hand_file_drop, as a real drop on the
// view does. A list without local paths is refused and the page hears nothing.
bool Window::take_file_drop(std::string_view uri_list, double x, double y) {
  const auto paths = local_paths_from_uri_list(uri_list);
  if (paths.empty() || view_ == nullptr) return false;
  return hand_file_drop(file_drop_payload(paths, x, y));
}

// The observer sees the payload before the page does; the result is that of sending the event to
// the page.
bool Window::hand_file_drop(fw::json::Value payload) {
  if (app_.impl_->file_drop_observer) app_.impl_->file_drop_observer(label_, payload);
  return app_.emit_to_now(label_, kDragDropEvent, payload);
}

// The resulting signal carries the reason ByApi, so web_process_ended is not run and the page is
// not reloaded on its own.
bool Window::terminate_web_process() {
  if (!view_) return false;
  webkit_web_view_terminate_web_process(view_);
  return true;
}

const char* web_process_end_text(WebProcessEnd end) {
  switch (end) {
    case WebProcessEnd::MemoryLimit: return "exceeded its memory limit";
    case WebProcessEnd::ByApi: return "was ended by the shell";
    case WebProcessEnd::Crashed: break;
  }
  return "crashed";
}

void Window::web_process_ended(WebProcessEnd end) {
  std::fprintf(stderr, "[webview] the web process of window '%s' %s\n", label_.c_str(), web_process_end_text(end));
  // A handler takes over recovery entirely. Without one the page is reloaded, which makes WebKit
  // start a new web process.
  if (web_process_handler_) {
    run_guarded("web process handler", [&] { web_process_handler_(end); });
    return;
  }
  if (view_) webkit_web_view_reload(view_);
}

bool Window::load_page(const std::string& url) {
  if (!view_) return false;
  // Follows the same address rules as create_window; a refused address leaves the current page as
  // it is.
  const std::optional<std::string> address = page_address(url, app_.impl_->origin);
  if (!address) return false;
  webkit_web_view_load_uri(view_, address->c_str());
  return true;
}

bool Window::close_web_view() {
  if (!view_) return false;
  GtkWidget* view = GTK_WIDGET(view_);
  // Cleared before the widget is destroyed, so code that runs during the destruction finds no
  // view. The window itself stays open, and later calls that need a view return false.
  view_ = nullptr;
  gtk_widget_destroy(view);
  return true;
}

void Window::set_title(const std::string& title) { gtk_window_set_title(as_window(window_), title.c_str()); }
std::string Window::title() const {
  const char* t = gtk_window_get_title(as_window(window_));
  return t ? t : "";
}

void Window::set_size(Size size) {
  size_ = size;
  // The pin has to move first: with minimum and maximum still at 800x600, a resize to 1024x768
  // would be held at the old size.
  if (!resizable_) apply_hints(window_, size_, size_);
  // The default size serves a window not shown yet, the resize one that already is.
  gtk_window_set_default_size(as_window(window_), static_cast<int>(size.width), static_cast<int>(size.height));
  gtk_window_resize(as_window(window_), static_cast<int>(size.width), static_cast<int>(size.height));
}

Size Window::inner_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(as_window(window_), &w, &h);
  return {double(w), double(h)};
}

Size Window::outer_size() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // The window manager's frame is known only once the window is mapped; until then the inner size
  // stands in.
  if (!gdk || !gtk_widget_get_mapped(window_)) return inner_size();
  GdkRectangle r{};
  gdk_window_get_frame_extents(gdk, &r);
  return {double(r.width), double(r.height)};
}


// A window the user may not resize keeps GTK's resizable flag and is pinned by equal minimum and
// maximum hints instead: GTK would otherwise size it to its web view's natural size.
void Window::apply_size_hints() {
  if (resizable_) apply_hints(window_, min_size_, max_size_);
  else apply_hints(window_, size_, size_);
}

// The limit is stored even while the window is fixed and takes effect once set_resizable(true)
// applies the hints again. An empty value removes it.
void Window::set_min_size(std::optional<Size> size) {
  min_size_ = size;
  apply_size_hints();
}
void Window::set_max_size(std::optional<Size> size) {
  max_size_ = size;
  apply_size_hints();
}

void Window::set_position(Position p) { gtk_window_move(as_window(window_), static_cast<int>(p.x), static_cast<int>(p.y)); }

Position Window::inner_position() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // Before the window is realized there is no GdkWindow to ask, so the outer position is returned.
  if (!gdk) return outer_position();
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  return {double(x), double(y)};
}

Position Window::outer_position() const {
  int x = 0, y = 0;
  gtk_window_get_position(as_window(window_), &x, &y);
  return {double(x), double(y)};
}

void Window::center() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = nullptr;
  // Prefers the monitor the window is on, then the primary one, then the first; with none the
  // window stays where it is.
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) monitor = gdk_display_get_monitor_at_window(display, gdk);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const Size size = outer_size();
  // The work area leaves out panels. With an area of 1920x1050 at 0,30 and a window of 800x600, x
  // is (1920 - 800) / 2 = 560 and y is 30 + (1050 - 600) / 2 = 255.
  set_position({area.x + (area.width - size.width) / 2, area.y + (area.height - size.height) / 2});
}

double Window::scale_factor() const { return gtk_widget_get_scale_factor(window_); }

void Window::set_resizable(bool on) {
  // The user may have resized the window since size_ was stored, so the present size is taken
  // before the hints pin it.
  if (!on) size_ = inner_size();
  resizable_ = on;
  apply_size_hints();
}
bool Window::is_resizable() const { return resizable_; }
void Window::set_decorations(bool on) { gtk_window_set_decorated(as_window(window_), on); }
bool Window::is_decorated() const { return gtk_window_get_decorated(as_window(window_)); }

void Window::set_always_on_top(bool on) {
  always_on_top_ = on;
  gtk_window_set_keep_above(as_window(window_), on);
}

void Window::set_skip_taskbar(bool on) {
  gtk_window_set_skip_taskbar_hint(as_window(window_), on);
  gtk_window_set_skip_pager_hint(as_window(window_), on);
}

void Window::set_ignore_cursor_events(bool on) {
  // Remembered so that show can apply the shape again.
  ignore_cursor_ = on;
  // The input shape belongs to the GdkWindow, which exists only after realizing.
  gtk_widget_realize(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return;
  // An empty region leaves no area that takes pointer input, so clicks go to whatever lies
  // beneath; a null region removes the shape and restores normal input.
  if (on) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
}

void Window::set_background_color(std::optional<Rgba> color) {
  GtkStyleContext* style = gtk_widget_get_style_context(window_);
  // The old provider is taken off first; otherwise each change would add another rule to the
  // window's style.
  if (css_) {
    gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(css_));
    g_object_unref(css_);
    css_ = nullptr;
  }
  if (!color) return;
  css_ = gtk_css_provider_new();
  // CSS takes the colour channels as 0-255 but alpha as 0-1, so only alpha is divided: 128 becomes
  // about 0.502.
  const std::string css =
      fmt::format("window {{ background-color: rgba({},{},{},{}); }}", color->r, color->g, color->b, color->a / 255.0);
  gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css_), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  const GdkRGBA rgba = to_gdk(*color);
  // The view covers the window and paints its own background, so it needs the colour as well.
  if (view_) webkit_web_view_set_background_color(view_, &rgba);
}

void Window::set_theme(Theme theme) {
  theme_ = theme;
  // GTK 3 keeps the dark preference per process; the window manager reads the variant per window.
  if (theme == Theme::Dark) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  gtk_widget_realize(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // The variant is an X11 window property, so on another backend such as Wayland this step is
  // skipped. An empty variant stands for Theme::System.
  if (gdk && GDK_IS_X11_WINDOW(gdk)) {
    const char* variant = theme == Theme::Dark ? "dark" : theme == Theme::Light ? "light" : "";
    gdk_x11_window_set_theme_variant(gdk, const_cast<char*>(variant));
  }
}

void Window::minimize() { gtk_window_iconify(as_window(window_)); }
void Window::unminimize() { gtk_window_deiconify(as_window(window_)); }
bool Window::is_minimized() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // The state comes from GDK, so a window that is not realized counts as not minimized.
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}
void Window::maximize() { gtk_window_maximize(as_window(window_)); }
void Window::unmaximize() { gtk_window_unmaximize(as_window(window_)); }
bool Window::is_maximized() const { return gtk_window_is_maximized(as_window(window_)); }

}  // namespace webview
