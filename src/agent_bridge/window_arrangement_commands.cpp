/*
 * Moves windows for the agent, puts them back, and brings the capture widgets into view. A
 * placement records the window's old frame before moving it, and the restore later replays those
 * records, so the recording must come first. The application's own windows are found by label and
 * touched on the main thread, in root pixels; other windows are found by id in the live window
 * list and moved through the external action driver, in global points. Placement answers after a
 * delay, from a fresh look at the screen, while the other two commands answer at once.
 */
#include "agent_bridge/window_arrangement_commands.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "agent_bridge/agent_activity.h"
#include "agent_preview/agent_preview_window.h"
#include "agent_preview/preview_state.h"
#include "agent_bridge/argument_records.h"
#include "agent_bridge/bridge_app.h"
#include "agent_bridge/native_support.h"
#include "agent_bridge/own_window_labels.h"
#include "agent_bridge/recording_neighbours.h"
#include "capture/agent_sources.h"
#include "capture/displays.h"
#include "capture/virtual_display_state.h"
#include "external_action_driver/window_placement.h"
#include "framewell_capture.h"
#include "recording/neighbour_state.h"
#include "webview/app.h"

// Last: the X headers define macros that clash with names above.
#include <gdk/gdkx.h>

namespace fw::agent_bridge {
namespace {

using external_action::Origin;

// A window's frame in points, read before the move so that it can be restored.
struct OwnFrame {
  double x = 0, y = 0, width = 0, height = 0;
  bool position_read = false;
};

// Runs `work` with the open window `label` on the main thread; the label's refusal when it is not open.
template <class Work>
auto with_own_window(const std::string& label, Work work)
    -> std::expected<std::invoke_result_t<Work&, webview::Window&>, std::string> {
  using R = std::invoke_result_t<Work&, webview::Window&>;
  // Without an App no window can be open, so the answer is the same refusal as for an unknown
  // label.
  webview::App* app = bridge_app();
  if (app == nullptr) return std::unexpected(fmt::format("window '{}' is not open in this instance", label));
  // The window is looked up and used in one main-thread step, so it cannot be closed in between.
  // The optional keeps a missing window apart from a failed hop; as it cannot hold void, `work`
  // must return a value, which is why some callers return true.
  auto answer = app->call_on_main([app, label, work = std::move(work)]() mutable -> std::optional<R> {
    webview::Window* window = app->window(label);
    if (window == nullptr) return std::nullopt;
    return work(*window);
  });
  if (!answer) return std::unexpected(answer.error());
  if (!*answer) return std::unexpected(fmt::format("window '{}' is not open in this instance", label));
  return std::move(**answer);
}

json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

// GTK places the application's windows in root pixels; the agent speaks global points.
webview::Position root_position(double x, double y) {
  // The mapping is read on each call rather than kept, and the conversion rewrites x and y in
  // place.
  FwPointMapping mapping{};
  framewell_point_mapping(&mapping);
  fw_points_to_root(&mapping, &x, &y);
  return {x, y};
}
// The inverse of root_position; `root` is passed by value, so the caller's position is left alone.
std::pair<double, double> points_of(webview::Position root) {
  FwPointMapping mapping{};
  framewell_point_mapping(&mapping);
  fw_root_to_points(&mapping, &root.x, &root.y);
  return {root.x, root.y};
}

// The own-window route, in logical points.
std::expected<void, std::string> place_own_window(const AgentPlaceWindowArgs& args,
                                                  const std::vector<capture::DisplayInfo>& displays) {
  // The caller must have checked that a label was given.
  const std::string& label = *args.window_label;
  auto frame = with_own_window(label, [](webview::Window& window) {
    const auto size = window.outer_size();
    const auto [x, y] = points_of(window.outer_position());
    return OwnFrame{x, y, size.width, size.height, true};
  });
  if (!frame) return std::unexpected(frame.error());
  // A dimension that was not given keeps its present value: width 800 for a 1000x600 window means
  // 800x600. The result also feeds the origin choice when nothing is resized.
  const double width = args.width.value_or(frame->width), height = args.height.value_or(frame->height);
  if (frame->position_read) {
    // Recorded under the label with no window id, which sends the restore down its own-window
    // path. This happens before the origin is resolved, so even a refused placement stays listed.
    external_action::remember_agent_moved_window(
        {label, std::nullopt, frame->x, frame->y, frame->width, frame->height, static_cast<std::int32_t>(::getpid())});
  }
  auto origin = external_action::resolve_place_origin({args.display_index, args.x, args.y}, displays, width, height);
  if (!origin) return std::unexpected(origin.error());
  // A plain move leaves the size untouched instead of setting the same one again.
  const bool resize = args.width || args.height;
  auto placed = with_own_window(label, [resize, width, height, at = root_position(origin->x, origin->y)](webview::Window& window) {
    if (resize) window.set_size({width, height});
    window.set_position(at);
    return true;
  });
  // The window may have closed since its frame was read, so the second visit can fail although the
  // first succeeded.
  if (!placed) return std::unexpected(fmt::format("could not move '{}': {}", label, placed.error()));
  return {};
}

// The other-window route, in global points.
std::expected<void, std::string> place_other_window(const AgentPlaceWindowArgs& args,
                                                    const std::vector<capture::DisplayInfo>& displays) {
  auto live = capture::list_shareable_windows();
  if (!live) return std::unexpected(live.error());
  const auto entry = find_live_window_by_id(args.window_id, *live);
  if (!entry) return std::unexpected(fmt::format("window {} is not on screen", *args.window_id));
  // The bounds are needed three times: as the default size, as the frame to restore, and as the
  // current frame given to the driver.
  if (!entry->bounds) return std::unexpected(fmt::format("window {} reports no bounds", *args.window_id));
  const CaptureArea& listed = *entry->bounds;
  const double width = args.width.value_or(listed.width), height = args.height.value_or(listed.height);
  // Remembered before the origin is resolved: a refused placement stays listed.
  external_action::remember_agent_moved_window(
      {std::nullopt, entry->id, listed.x, listed.y, listed.width, listed.height, entry->owner_pid});
  auto origin = external_action::resolve_place_origin({args.display_index, args.x, args.y}, displays, width, height);
  if (!origin) return std::unexpected(origin.error());
  std::optional<std::pair<double, double>> size;
  // Left empty for a pure move, so the driver is asked for a new size only when the agent gave
  // one.
  if (args.width || args.height) size = std::pair{width, height};
  if (auto placed = external_action::place_external_window(entry->owner_pid, listed, size, *origin); !placed) {
    return placed;
  }
  // A window placed wholly on the live virtual capture display has its capture dialogs followed.
  if (const auto state = capture::read_virtual_display_state(); state && state->active && state->display_id != 0) {
    for (const capture::DisplayInfo& d : displays) {
      if (d.display_id != state->display_id) continue;
      // Edges may touch. On a display at x -1400 with width 1400, a 1400 wide window at -1400 ends
      // at 0 and fits; at -1399 it ends at 1 and does not. The test uses the requested frame, not
      // one read back after the move.
      if (origin->x >= d.x && origin->y >= d.y && origin->x + width <= d.x + d.width &&
          origin->y + height <= d.y + d.height) {
        external_action::set_capture_dialog_follow_target(entry->owner_pid, entry->id,
                                                          CaptureArea{d.x, d.y, d.width, d.height});
      }
    }
  }
  return {};
}

// `raw` must already be known to read as these arguments, since the result is used unchecked. A
// label wins over a window id when both are given.
void agent_place_window(BridgeHost& host, const json::Value& raw, RouteDone done) {
  const AgentPlaceWindowArgs args = *AgentPlaceWindowArgs::read_json(raw);
  const auto displays = capture::list_displays();
  std::expected<void, std::string> placed;
  if (args.window_label) placed = place_own_window(args, displays);
  else if (args.window_id) placed = place_other_window(args, displays);
  else placed = std::unexpected(std::string("place needs windowId (from view) or windowLabel"));
  // A refusal is answered at once; only a placement that went through waits for the second look.
  if (!placed) return done(NativeAnswer{std::unexpected(std::move(placed.error())), {}});
  // The 160 ms pause lets the move take effect, and the displays and windows are then listed
  // again, so the reply describes where the window is found rather than what was asked. `done`
  // moves into the task and is called once on either path.
  host.spawn_at(std::chrono::steady_clock::now() + std::chrono::milliseconds(160), [args, done = std::move(done)] {
    const auto displays = capture::list_displays();
    auto live = capture::list_shareable_windows();
    if (!live) return done(NativeAnswer{std::unexpected(std::move(live.error())), {}});
    auto found = find_live_window_by_id(args.window_id, *live);
    found = find_own_live_window_by_label(std::move(found), args.window_label, own_window_labels_by_number(), *live);
    done(NativeAnswer{placement_reply(placed_window_json(found, displays)), {}});
  });
}

// Unreadable arguments fall back to the defaults instead of refusing, so the scene is restored
// anyway. A window that cannot be put back gets an error in its own entry, and the loop goes on to
// the next.
RouteOutcome agent_restore_scene(BridgeHost& host, const json::Value& raw) {
  AgentRestoreSceneArgs args;
  if (auto read = AgentRestoreSceneArgs::read_json(raw)) args = *read;
  external_action::clear_capture_dialog_follow_target();
  agent_preview::clear_agent_preparing();
  // The preview is hidden only while no agent activity is running, so work in progress keeps it.
  if (!agent_preview::agent_activity_in_progress()) agent_preview::hide_idle_agent_preview();
  json::Value restored = json::Value::array();
  for (const external_action::AgentMovedWindow& moved : external_action::agent_moved_windows().take_all()) {
    std::optional<std::string> error;
    const CaptureArea to{moved.x, moved.y, moved.width, moved.height};
    if (moved.label) {
      auto put = with_own_window(*moved.label, [to, at = root_position(to.x, to.y)](webview::Window& window) {
        window.set_size({to.width, to.height});
        window.set_position(at);
        return true;
      });
      // Recognises the refusal of with_own_window by its opening words and gives a shorter text.
      // Rewording that refusal would break this match.
      if (!put) error = put.error().starts_with("window '") ? "window is no longer open" : put.error();
    } else if (moved.window_id) {
      // Listed again for each window, because the driver needs its bounds as they are now. A
      // failed listing ends as "no longer on screen" too.
      auto live = capture::list_shareable_windows();
      std::optional<capture::CaptureTarget> entry;
      if (live) {
        for (const auto& w : *live) {
          // Requiring bounds here is what allows them to be dereferenced below.
          if (w.id == *moved.window_id && w.bounds) {
            entry = w;
            break;
          }
        }
      }
      if (!entry) {
        error = "window is no longer on screen";
      } else if (auto put = external_action::place_external_window(moved.pid, *entry->bounds,
                                                                   std::pair{to.width, to.height}, Origin{to.x, to.y});
                 !put) {
        error = put.error();
      }
    } else {
      error = "nothing identifies this window";
    }
    restored.push_back(json::Value{
        {"error", error ? json::Value(*error) : json::Value(nullptr)},
        {"restored", !error},
        {"to", {{"height", finite_or_null(to.height)}, {"width", finite_or_null(to.width)},
                {"x", finite_or_null(to.x)}, {"y", finite_or_null(to.y)}}},
        {"windowId", moved.window_id ? json::Value(*moved.window_id) : json::Value(nullptr)},
        {"windowLabel", moved.label ? json::Value(*moved.label) : json::Value(nullptr)},
    });
  }
  // Becomes true only when an overlay was open and its closing succeeded.
  bool left = false;
  if (args.cancel_capture_selection) {
    const auto labels = host.window_labels();
    const bool overlay_open = std::any_of(labels.begin(), labels.end(), [](const std::string& l) {
      // Matches "overlay" and names such as "overlay-2", but not "overlays".
      return l == "overlay" || l.starts_with("overlay-");
    });
    if (overlay_open) {
      // A failed close answers with the error alone, though the windows above have already been
      // moved.
      if (auto closed = host.recording().close_overlay_windows(); !closed) return std::unexpected(closed.error());
      left = true;
    }
  }
  return json::Value{{"leftCaptureSelection", left}, {"restored", std::move(restored)}};
}

struct WidgetMove {
  double x = 0, y = 0, width = 0, height = 0;
};

// With no window named, both default widgets are tried and those not open are skipped; it refuses
// only when none is left. Windows are handled in turn, so a failure on the second leaves the first
// where it was put.
RouteOutcome capture_widget_place(const json::Value& raw) {
  const AgentCaptureWidgetPlaceArgs args = *AgentCaptureWidgetPlaceArgs::read_json(raw);
  std::vector<std::string> candidates;
  if (args.window) candidates = {*args.window};
  else candidates = {"main", "fluid-controls"};
  webview::App* app = bridge_app();
  std::vector<std::string> open;
  if (app != nullptr) {
    auto labels = app->call_on_main([app] { return app->labels(); });
    if (labels) {
      for (const std::string& c : candidates) {
        if (std::find(labels->begin(), labels->end(), c) != labels->end()) open.push_back(c);
      }
    }
  }
  if (open.empty()) return std::unexpected(fmt::format("none of these windows are open: {}", fmt::join(candidates, ", ")));
  const auto displays = capture::list_displays();
  // Checked before anything moves, because the index is used below to pick a display. It applies
  // even when x and y are given and would decide the place.
  if (args.display_index && *args.display_index >= displays.size()) {
    return std::unexpected(fmt::format("no display at index {}", *args.display_index));
  }
  json::Value moved = json::Value::array();
  for (const std::string& label : open) {
    auto size = with_own_window(label, [](webview::Window& window) { return window.outer_size(); });
    if (!size) return std::unexpected(fmt::format("could not read {} size: {}", label, size.error()));
    Origin origin;
    // Both coordinates together win over the display index; one alone is ignored if there is an
    // index and refused if there is none.
    if (args.x && args.y) {
      origin = {*args.x, *args.y};
    } else if (!args.display_index) {
      return std::unexpected(std::string("capture-widget-place needs displayIndex, or both x and y"));
    } else {
      const capture::DisplayInfo& d = displays[*args.display_index];
      // Centres the widget: 400 wide on a 1400 wide display at x -1400 gives -1400 + 1000 * 0.5 =
      // -900. A widget larger than the display has its spare room held at 0, so it starts at the
      // display's left or top edge.
      origin = {d.x + std::max(d.width - size->width, 0.0) * 0.5, d.y + std::max(d.height - size->height, 0.0) * 0.5};
    }
    // Moving alone might leave the widget hidden, transparent, click-through or covered, so each
    // of these states is reset as well.
    auto put = with_own_window(label, [at = root_position(origin.x, origin.y)](webview::Window& window) {
      window.set_position(at);
      window.show();
      window.set_ignore_cursor_events(false);
      gtk_widget_set_opacity(window.widget(), 1.0);
      window.set_always_on_top(true);
      return true;
    });
    if (!put) return std::unexpected(fmt::format("could not move {}: {}", label, put.error()));
    moved.push_back(json::Value{
        {"window", label},
        {"position", {{"x", finite_or_null(origin.x)}, {"y", finite_or_null(origin.y)}}},
        {"size", {{"width", finite_or_null(size->width)}, {"height", finite_or_null(size->height)}}},
    });
  }
  return json::Value{{"displayIndex", args.display_index ? json::Value(*args.display_index) : json::Value(nullptr)},
                     {"moved", std::move(moved)}};
}

}  // namespace

// `retina` has three states: true from a backing scale of 2.0 up, false below it (1.5 gives
// false), and null when `placed` is no object or has no numeric scale.
json::Value placement_reply(json::Value placed) {
  json::Value retina = nullptr;
  if (placed.is_object()) {
    const auto scale = placed.find("backingScale");
    if (scale != placed.end() && scale->is_number()) retina = scale->get<double>() >= 2.0;
  }
  // Null is tested first because get<bool>() needs a boolean.
  const char* note = retina.is_null() ? kUnreadNote : retina.get<bool>() ? kRetinaNote : kOneXNote;
  return json::Value{{"placed", std::move(placed)}, {"retina", retina}, {"note", note}};
}

bool is_window_arrangement_command(std::string_view command) {
  return command == "agent-place-window" || command == "agent-restore-scene" || command == "capture-widget-place";
}

// Any name other than the first two runs as capture-widget-place, so callers should ask
// is_window_arrangement_command first, and a name added there needs its own branch here. Only
// placement keeps `done` for later.
void run_window_arrangement_command(BridgeHost& host, std::string_view command, const json::Value& args,
                                    RouteDone done) {
  if (command == "agent-place-window") return agent_place_window(host, args, std::move(done));
  if (command == "agent-restore-scene") return done(NativeAnswer{agent_restore_scene(host, args), {}});
  done(NativeAnswer{capture_widget_place(args), {}});
}

}  // namespace fw::agent_bridge
