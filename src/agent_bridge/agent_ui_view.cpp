/*
 * Answers a view request with JSON that describes the displays and windows, front-to-back data
 * included, and for some windows their accessibility controls. Platform access goes through the
 * functions in ViewPorts, which native_view_ports fills in, so the assembly itself can run on
 * supplied data. Windows are listed and numbered by stacking, filtered by name and visibility,
 * turned into entries one at a time under a shared time budget for controls, and then sorted by
 * stacking index. Filters are normalized once at the start, and the later matching relies on that
 * form.
 */
#include "agent_bridge/agent_ui_view.h"

#include "capture/virtual_display_state.h"

#include <unistd.h>

#include <algorithm>
#include <limits>

#include "agent_bridge/argument_records.h"
#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/own_window_labels.h"
#include "agent_bridge/window_choice.h"
#include "capture/agent_sources.h"
#include "external_action_driver/unicode_lower.h"
#include "framewell_external_action.h"
#include "library/library_folders.h"

namespace fw::agent_bridge {
namespace {

using capture::CaptureTarget;
using capture::NativeWindow;
using external_action::unicode_lower;

constexpr std::int64_t kLowestLayer = -1000, kHighestLayer = 19;

// Both ends count: layers -1000 and 19 are listed, -1001 and 20 are not.
bool listed_layer(std::int64_t layer) { return layer >= kLowestLayer && layer <= kHighestLayer; }

// Clamps instead of truncating, so a number too large for 32 bits becomes 4294967295 and cannot
// wrap round to the number of some other window.
std::uint32_t window_number(std::uint64_t window) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(window, std::numeric_limits<std::uint32_t>::max()));
}

// Lowers only the window's side, so the filter must already have gone through
// normalize_name_filters. An empty filter would match every window.
bool contains_filter(const CaptureTarget& window, const std::string& filter) {
  return unicode_lower(window.app_name).find(filter) != std::string::npos ||
         unicode_lower(window.title).find(filter) != std::string::npos;
}

// A missing key and a value that is not a string both read as empty text.
std::string text_of(const json::Value& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The order of `on_screen` defines the z index: the first accepted window gets 0. Windows outside
// the layer range or with number 0 are skipped before counting and so take no index.
ViewWindows list_view_windows(const std::vector<NativeWindow>& on_screen) {
  ViewWindows view;
  std::uint64_t counter = 0;
  for (const NativeWindow& w : on_screen) {
    if (!listed_layer(w.layer) || w.window == 0) continue;
    const std::uint32_t number = window_number(w.window);
    // try_emplace keeps the first place of a number that occurs twice, but the counter still
    // advances, so indexes may have gaps.
    view.z_order.try_emplace(number, ZOrder{counter, w.layer});
    ++counter;
    // Below 50 × 50 points the window keeps its z index but is not listed.
    for (CaptureTarget& target : capture::window_targets_from_windows({w})) view.windows.push_back(std::move(target));
  }
  return view;
}

// Goes through the full listing so that both uses share the same rules for skipping and counting.
ZOrderMap window_z_order_map(const std::vector<NativeWindow>& on_screen) {
  return list_view_windows(on_screen).z_order;
}

std::vector<std::string> normalize_name_filters(const std::vector<std::string>& texts) {
  std::vector<std::string> filters;
  for (const std::string& text : texts) {
    std::string filter = unicode_lower(library::trim_unicode_space(text));
    // Text that is blank after trimming is dropped; if nothing remains, the list is empty and
    // filter_view_windows applies no name filter.
    if (!filter.empty()) filters.push_back(std::move(filter));
  }
  return filters;
}

std::vector<CaptureTarget> filter_view_windows(const std::vector<CaptureTarget>& windows, const ZOrderMap& z_order,
                                               bool include_offscreen, const std::vector<std::string>& filters) {
  std::vector<CaptureTarget> kept;
  for (const CaptureTarget& window : windows) {
    // Presence in the z-order map is what counts as being on screen.
    if (!include_offscreen && !z_order.contains(window.id)) continue;
    // One matching filter is enough, in either the app name or the title.
    if (!filters.empty() && std::none_of(filters.begin(), filters.end(), [&](const std::string& filter) {
          return contains_filter(window, filter);
        })) {
      continue;
    }
    kept.push_back(window);
  }
  return kept;
}

// No area is reported separately from no overlap, because the caller treats a missing area as no
// restriction.
BoundsMatch bounds_intersect(const std::optional<CaptureArea>& area, const CaptureTarget& window) {
  if (!area) return BoundsMatch::NoRectangle;
  if (!window.bounds) return BoundsMatch::Apart;
  const CaptureArea& a = *area;
  const CaptureArea& w = *window.bounds;
  // Strict comparisons make touching edges count as apart: an area from 0 to 100 and a window
  // starting at x 100 fail on 100 < 100.
  const bool overlaps = w.x < a.x + a.width && a.x < w.x + w.width && w.y < a.y + a.height && a.y < w.y + w.height;
  return overlaps ? BoundsMatch::Overlaps : BoundsMatch::Apart;
}

std::vector<json::Value> window_controls_from_text(const char* text) {
  if (text == nullptr) return {};
  auto parsed = json::parse(text);  // refuses invalid UTF-8 and anything after the value
  // Null, unparsable and non-array text all end as an empty list, so a failed query looks like a
  // window without controls.
  if (!parsed || !parsed->is_array()) return {};
  return std::vector<json::Value>(parsed->begin(), parsed->end());
}

void sort_windows_by_z_index(std::vector<json::Value>& entries) {
  const auto key = [](const json::Value& entry) {
    if (entry.is_object()) {
      const auto it = entry.find("zIndex");
      if (it != entry.end() && it->is_number_unsigned()) return it->get<std::uint64_t>();
      // A non-negative index stored as a signed number sorts like an unsigned one; a negative one
      // falls through to the end.
      if (it != entry.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
      }
    }
    // Entries without a usable index go last, and the stable sort leaves them in the order they
    // arrived.
    return std::numeric_limits<std::uint64_t>::max();
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const json::Value& a, const json::Value& b) { return key(a) < key(b); });
}

json::Value view_displays_json(const std::vector<capture::DisplayInfo>& displays) {
  json::Value list = capture::source_displays_json(displays, std::nullopt);
  for (json::Value& entry : list) {
    entry.erase("pixelArea");
    entry.erase("isDefault");
  }
  return list;
}

// Looks at the finished entries, so a filter whose only window was dropped as off screen is
// reported too. The filters come back trimmed and lower-cased, not as the caller typed them.
std::vector<std::string> unmatched_name_filters(const std::vector<std::string>& filters,
                                                const std::vector<json::Value>& entries) {
  std::vector<std::string> unmatched;
  for (const std::string& filter : filters) {
    const bool matched = std::any_of(entries.begin(), entries.end(), [&](const json::Value& entry) {
      return unicode_lower(text_of(entry, "app_name")).find(filter) != std::string::npos ||
             unicode_lower(text_of(entry, "title")).find(filter) != std::string::npos;
    });
    if (!matched) unmatched.push_back(filter);
  }
  return unmatched;
}

RouteOutcome agent_ui_view(const json::Value& args, const ViewPorts& ports) {
  auto read = AgentUiViewArgs::read_json(args);
  if (!read) return std::unexpected("invalid view arguments: " + read.error());
  const AgentUiViewArgs& view = *read;
  const std::vector<capture::DisplayInfo> displays = ports.displays();

  // The live list is read only for includeOffscreen: on X11 no window scale is measured from it.
  ViewWindows listed;
  if (view.include_offscreen) {
    auto live = ports.live_windows();
    if (!live) return std::unexpected(std::move(live.error()));
    // Windows come from the live list but z indexes from the on-screen one; a live window absent
    // from the latter has no index and is marked off screen.
    listed.windows = std::move(*live);
    listed.z_order = window_z_order_map(ports.on_screen_windows());
  } else {
    listed = list_view_windows(ports.on_screen_windows());
  }
  const std::map<std::uint32_t, std::string> labels = ports.own_labels();
  const std::vector<std::string> filters = normalize_name_filters(view.windows);
  const std::vector<CaptureTarget> windows =
      filter_view_windows(listed.windows, listed.z_order, view.include_offscreen, filters);

  // X11 offers no per-window scale: the map is empty and every entry falls back to its display.
  const capture::WindowScales scales =
      view.exact_backing_scale ? capture::window_point_pixel_scales(windows) : capture::WindowScales{};

  const auto budget_start = ports.now();
  bool budget_spent = false;
  std::vector<json::Value> entries;
  entries.reserve(windows.size());
  for (const CaptureTarget& window : windows) {
    const auto z = listed.z_order.find(window.id);
    const auto label = labels.find(window.id);
    const bool own = window.owner_pid == ports.pid;
    const bool has_label = own && label != labels.end();

    std::vector<json::Value> controls;
    if (!budget_spent) {
      // The clock is read before each window, so a single slow query is not cut short, but no
      // further one starts once the budget is used up. Later entries are still built, just without
      // controls.
      const bool over = ports.now() - budget_start >= kControlBudget;
      const bool eligible = !own && view.controls && bounds_intersect(view.controls_within, window) != BoundsMatch::Apart;
      // The bounds test is still needed: without a requested area, bounds_intersect returns
      // NoRectangle before it looks at the window's bounds.
      if (eligible && !over && window.bounds) {
        controls = ports.controls(window.owner_pid, *window.bounds);
      } else if (over) {
        budget_spent = true;
      }
    }

    const auto scale = scales.find(window.id);
    json::Value entry = capture::window_target_json(
        window, displays, scale != scales.end() ? std::optional<double>(scale->second) : std::nullopt);
    if (own) {
      // Own windows become "framewell.<label>" or, without a label, "framewell#<id>"; others look
      // like "app:Preview#5". The id keeps two windows of one app apart.
      entry["surface"] = has_label ? "framewell." + label->second : "framewell#" + std::to_string(window.id);
      entry["activation"] = has_label && ports.hosts_bridge(label->second) ? "self" : "none";
    } else {
      entry["surface"] = "app:" + window.app_name + "#" + std::to_string(window.id);
      entry["activation"] = "accessibility";
    }
    if (has_label) entry["windowLabel"] = label->second;
    entry["onScreen"] = z != listed.z_order.end();
    if (!controls.empty()) entry["axControls"] = std::move(controls);
    if (z != listed.z_order.end()) {
      entry["zIndex"] = z->second.index;
      entry["windowLayer"] = z->second.layer;
    }
    entries.push_back(std::move(entry));
  }
  sort_windows_by_z_index(entries);

  json::Value notes = json::Value::array();
  for (std::string_view note : kViewNotes) notes.push_back(std::string(note));
  // Has to run before the entries are moved into the result below.
  json::Value unmatched = unmatched_name_filters(filters, entries);
  return json::Value{{"displays", view_displays_json(displays)},
                     {"instanceId", ports.instance_id},
                     {"notes", std::move(notes)},
                     {"unmatched", std::move(unmatched)},
                     {"windows", std::move(entries)}};
}

// Binds each port to the running system. The process id is read once here and later decides which
// windows count as the program's own.
ViewPorts native_view_ports() {
  ViewPorts ports;
  ports.displays = [] { return capture::list_displays(); };
  ports.on_screen_windows = [] {
    const capture::Backend& backend = capture::native_backend();
    // While the virtual capture display is live, windows parked off screen count too.
    if (capture::virtual_capture_display_running()) {
      // A failed or empty list is not an error here; control falls through to the ordinary sources
      // below.
      if (auto all = backend.live_windows(); all && !all->empty()) return std::move(*all);
    }
    auto clients = backend.client_list_windows();
    if (clients && !clients->empty()) return std::move(*clients);
    // Without a window manager's stacking list: the root's viewable children.
    auto children = backend.stacking_windows();
    return children ? std::move(*children) : std::vector<NativeWindow>{};
  };
  ports.live_windows = [] { return capture::list_shareable_windows(); };
  ports.own_labels = own_window_labels_by_number;
  ports.hosts_bridge = window_hosts_agent_bridge;
  ports.controls = [](std::int32_t pid, const CaptureArea& b) {
    char* text = framewell_external_action_copy_window_controls(pid, b.x, b.y, b.width, b.height);
    // The controls are parsed into values of their own before the text is released, so the
    // returned list does not depend on the freed buffer.
    std::vector<json::Value> controls = window_controls_from_text(text);
    framewell_external_action_free_string(text);
    return controls;
  };
  // A steady clock keeps the control budget unaffected by changes to the system time.
  ports.now = [] { return std::chrono::steady_clock::now(); };
  ports.pid = static_cast<std::int32_t>(::getpid());
  ports.instance_id = agent_instance_id();
  return ports;
}

}  // namespace fw::agent_bridge
