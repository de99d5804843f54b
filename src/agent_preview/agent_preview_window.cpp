/*
 * Manages the agent's preview window: opening, placing, raising and destroying it. The app pointer
 * is shared through an atomic, and window steps are skipped while it is null. Window access is
 * handed to the main thread, and each such step looks the window up by label again instead of
 * keeping a pointer. Opening creates the window hidden, raises it, places it and then starts a
 * frame task under a new generation; hiding raises the generation again before the window is
 * destroyed.
 */
#include "agent_preview/agent_preview_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include <fmt/core.h>

#include "agent_preview/pointer_approval.h"
#include "agent_preview/preview_frame_task.h"
#include "agent_preview/preview_frames.h"
#include "agent_preview/preview_placement.h"
#include "agent_preview/preview_state.h"
#include "capture/displays.h"
#include "common/console_lines.h"
#include "common/handoff_flag.h"
#include "common/utf8.h"
#include "framewell_human_handoff.h"
#include "shell/tray_inputs.h"
#include "webview/app.h"

namespace fw::agent_preview {
namespace {

std::atomic<webview::App*> g_app{nullptr};

// Main thread: show, then raise without presenting, so the application is not activated.
void show_agent_preview_window(webview::App& app) {
  webview::Window* window = app.window(kAgentPreviewLabel);
  if (window == nullptr) return;
  window->show();
  // GTK has no native window for a widget that is not realized, so the raise is skipped in that
  // case.
  if (GdkWindow* native = gtk_widget_get_window(window->widget())) {
    gdk_window_raise(native);
  }
}

// The tray offers "Show Recording Preview" while the window exists, in the section of an agent
// recording; without one the menu does not change, so it is not rebuilt.
void refresh_tray_for_preview() {
  if (agent_activity_in_progress()) shell::request_tray_refresh();
}

webview::WindowOptions preview_window_options(PreviewPoint at) {
  webview::WindowOptions options;
  options.label = kAgentPreviewLabel;
  options.url = kAgentPreviewPage;
  options.title = kAgentPreviewTitle;
  options.width = kCompactWidth;
  options.height = kCompactHeight;
  options.x = at.x;
  options.y = at.y;
  options.decorations = false;
  options.transparent = true;
  options.always_on_top = true;
  options.resizable = false;
  // Created hidden; show_agent_preview_window makes it visible later, through
  // bring_agent_preview_to_front.
  options.visible = false;
  options.focus = false;  // not focused when mapped; a click still focuses it
  options.skip_taskbar = true;
  return options;
}

}  // namespace

// The lookup and the destruction share one main-thread call, so no other main-thread work comes
// between them.
void destroy_agent_preview_window(webview::App& app) {
  auto destroyed = app.call_on_main([&app] {
    webview::Window* window = app.window(kAgentPreviewLabel);
    if (window == nullptr) return false;
    window->destroy();
    return true;
  });
  // The outer value tells whether the call ran, the inner one whether a window was there. The tray
  // is refreshed only if one was destroyed.
  if (destroyed && *destroyed) refresh_tray_for_preview();
}

void set_agent_preview_app(webview::App* app) { g_app.store(app); }
webview::App* agent_preview_app() { return g_app.load(); }

// " OFF " switches the preview off, since space is trimmed and case ignored; "offline" does not.
// An unset variable or invalid UTF-8 leaves the preview on.
bool agent_preview_switched_off() {
  const char* raw = std::getenv("FRAMEWELL_AGENT_PREVIEW");
  if (raw == nullptr || !utf8::is_valid(raw)) return false;
  const std::string value = utf8::trim_unicode_space(raw).text;
  // The length is tested first because this form of std::equal reads as many characters from "off"
  // as the value has, and a longer value would run past the literal.
  return value.size() == 3 && std::equal(value.begin(), value.end(), "off", [](char a, char b) {
           // tolower is undefined for negative values other than EOF, and char may be signed,
           // hence the cast for non-ASCII bytes.
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

void open_agent_preview_window() {
  if (!agent_preview_wanted() || agent_preview_switched_off()) return;
  webview::App* app = agent_preview_app();
  if (app == nullptr) return;
  agent_preview_open_flag()->store(true);
  const PreviewPoint at = compact_agent_preview_position(remembered_preview_position(), capture::list_displays());
  // False means the window already existed, which is not a failure: the opening goes on to raise
  // and place it, without the steps meant for a new window.
  auto created = app->call_on_main([app, at]() -> std::expected<bool, std::string> {
    if (app->window(kAgentPreviewLabel) != nullptr) return false;
    auto window = app->create_window(preview_window_options(at));
    if (!window) return std::unexpected(std::move(window.error()));
    return true;
  });
  // Two results are nested: the outer fails when the main-thread call does, the inner when the
  // window cannot be created. The message below takes its text from whichever one failed.
  if (!created || !*created) {
    reset_agent_preview_capture();
    say(fmt::format("⚠️ could not open the agent preview: {}\n", created ? created->error() : created.error()));
    return;
  }
  if (**created) {
    // The press that answers the preview must be heard from its start: the raw-input listener
    // starts with the first gesture query.
    (void)framewell_human_physical_gesture();
    refresh_tray_for_preview();
  }
  bring_agent_preview_to_front();
  (void)place_agent_preview_window(AGENT_PREVIEW_EXPANDED.load());
  // The task gets the newly raised number. A later opening or hide_idle_agent_preview raises it
  // again, so the number held by this task stops matching.
  const std::uint64_t generation = ++AGENT_PREVIEW_GENERATION;
  start_agent_preview_frame_task(*app, generation);
}

// Sizes and moves the window for the compact or expanded form. Without an app or a window it
// succeeds without doing anything and leaves the stored form as it was. A pending handoff or
// pointer approval also enters into the choice of frame.
std::expected<void, std::string> place_agent_preview_window(bool expanded) {
  webview::App* app = agent_preview_app();
  if (app == nullptr || !agent_preview_window_exists()) return {};
  const bool question = HANDOFF_ACTIVE.load() || pointer_approval_pending();
  const auto frame = agent_preview_frame(expanded, question, remembered_preview_position(), capture::list_displays());
  if (!frame) return std::unexpected(std::string("The visible display is unavailable"));
  auto placed = app->call_on_main([app, frame = *frame] {
    webview::Window* window = app->window(kAgentPreviewLabel);
    // The window may have closed since the check above, so it is looked up again on the main
    // thread.
    if (window == nullptr) return;
    window->set_size({frame.width, frame.height});
    window->set_position({frame.x, frame.y});
  });
  if (!placed) return std::unexpected(std::move(placed.error()));
  // Stored only after the main-thread call went through. After an error the earlier form stays,
  // and the next opening uses it.
  AGENT_PREVIEW_EXPANDED.store(expanded);
  return {};
}

void hide_idle_agent_preview() {
  if (!agent_preview_idle()) return;
  reset_agent_preview_capture();
  // Raised before the window is destroyed, and even when no app is set, so a frame task started
  // earlier no longer holds the current generation.
  ++AGENT_PREVIEW_GENERATION;
  webview::App* app = agent_preview_app();
  if (app == nullptr) return;
  destroy_agent_preview_window(*app);
}

void bring_agent_preview_to_front() {
  webview::App* app = agent_preview_app();
  if (app == nullptr || !agent_preview_window_exists()) return;
  shell::set_agent_preview_minimized(false);
  // The app is captured as a plain pointer, so it must outlive the posted work. The window need
  // not, as it is looked up again there.
  app->post([app] { show_agent_preview_window(*app); });
}

bool agent_preview_window_exists() {
  webview::App* app = agent_preview_app();
  if (app == nullptr) return false;
  auto found = app->call_on_main([app] { return app->window(kAgentPreviewLabel) != nullptr; });
  // A failed main-thread call counts as no window, so callers then skip their window work.
  return found && *found;
}

}  // namespace fw::agent_preview
