/*
 * Decides what the panel says, where it goes and whether it is shown, from its arguments alone and
 * without GTK or stored state. decide_tick turns one view of the desktop into an action and asks
 * panel_origin for the place when the panel is to show. Windows come in measured down from the
 * first screen's top, while screens and the resulting origin are measured upwards.
 */
#include "permission_helper/panel_rules.h"

#include <algorithm>

namespace fw::native::permission_helper {

// The match is exact; any other name, an unknown one included, is not draggable.
bool pane_is_draggable(std::string_view pane) {
  return pane == "screen-recording" || pane == "accessibility" || pane == "input-monitoring";
}

PanelTexts panel_texts(std::string_view pane, std::string_view app_name, std::string_view bundle_file_name) {
  PanelTexts t;
  t.title = "Allow " + std::string(app_name);
  if (pane_is_draggable(pane)) {
    t.tooltip = "Drag this app into the list above";
    t.accessibility_label = "Drag " + std::string(bundle_file_name) + " into the permission list";
    t.message = "Drag into the list, then switch on.\nAlready listed? Just switch it on.";
  } else {
    t.accessibility_label = std::string(bundle_file_name);
    // Every pane that is neither draggable nor the camera gets the microphone wording.
    t.message = "Switch on " + std::string(app_name) + ".\nNot listed? Open " +
                (pane == "camera" ? "Camera" : "Microphone") + " in Framewell.";
  }
  return t;
}

std::pair<double, double> panel_origin(const Rect& w, const std::vector<Rect>& screens,
                                       const std::vector<Rect>& visible, double pw, double ph) {
  const double top = screens.empty() ? 0 : screens.front().y + screens.front().height;
  // On a first screen 1080 high, a window at y = 100 and 600 high has its lower edge at 380. A
  // panel 150 high then gets y = 380 - 150 - 10 = 220, so its top is 10 below the window.
  const double bottom = top - (w.y + w.height);
  const double cx = w.x + w.width / 2;
  const double cy = bottom + w.height / 2;
  // A window whose centre lies on no screen is treated as being on the first.
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const Rect& s = screens[i];
    // The far edges are excluded, so a point on the border of two adjoining screens matches only
    // one.
    if (cx >= s.x && cx < s.x + s.width && cy >= s.y && cy < s.y + s.height) {
      chosen = i;
      break;
    }
  }
  const Rect v = chosen < visible.size() ? visible[chosen] : Rect{};
  // The outer max wins when the panel is too large for the area: it then keeps the left and lower
  // margins of 8 and overruns the opposite sides.
  const double x = std::max(v.x + 8, std::min(cx - pw / 2, v.x + v.width - pw - 8));
  const double y = std::max(v.y + 8, std::min(bottom - ph - 10, v.y + v.height - ph - 8));
  return {x, y};
}

TickDecision decide_tick(const TickInputs& in) {
  // Comes first, so the age limit closes the panel whatever the desktop looks like.
  if (in.age_seconds > kMaxAgeSeconds) return {TickAction::Close};
  if (!in.settings_running) {
    return {in.age_seconds > kNoSettingsCloseSeconds ? TickAction::Close : TickAction::Hide};
  }
  if (!in.settings_or_self_frontmost) return {TickAction::Hide};
  for (const SettingsWindow& w : in.settings_windows) {
    // A window exactly at the minimum size is passed over too; the first one that qualifies
    // decides.
    if (!w.layer_zero || w.bounds.width <= kMinSettingsWindowSide || w.bounds.height <= kMinSettingsWindowSide) continue;
    auto [x, y] = panel_origin(w.bounds, in.screen_frames, in.visible_frames, in.panel_frame_width,
                               in.panel_frame_height);
    return {TickAction::Show, x, y};
  }
  return {TickAction::Hide};
}

}  // namespace fw::native::permission_helper
