/*
 * Turns tray state into a menu, a tooltip and an icon, and turns menu choices and clicks back into
 * calls on the given actions. The ids given to menu items are the strings the event handler
 * matches, so both sides must change together. The display preference is process-wide behind a
 * mutex, but the menu marks the one in the snapshot it is given, so a new choice shows only after
 * a rebuild. Unset actions are skipped.
 */
#include "shell/tray_menu.h"

#include <png.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "shell/tray_glyph.h"

namespace fw::shell {
namespace {

TrayItem item(std::string id, std::string text) { return {TrayItem::Kind::Item, std::move(id), std::move(text), {}}; }
TrayItem separator() { return {TrayItem::Kind::Separator, {}, {}, {}}; }
std::string marked(bool on, std::string text) { return on ? "✓ " + text : text; }

// Expects at least one name; both callers check for an empty list first.
std::string capturing_text(const std::vector<std::string>& names) {
  if (names.size() == 1) return "Framewell is capturing " + names[0];
  return "Framewell is capturing " + std::to_string(names.size()) + " projects";
}

// Truncation toward zero, saturating at the int range.
int saturating_int(double v) {
  // NaN is tested first because it fails both comparisons below, and casting it to int is
  // undefined.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Holds "auto", "virtual" or a display's position as decimal text, such as "0" for the first.
struct Preference {
  std::mutex mutex;
  std::string value = "auto";
};
Preference& preference() {
  static Preference p;
  return p;
}

}  // namespace

// Each optional section adds its own closing separator, so leaving one out never puts two
// separators in a row.
std::vector<TrayItem> build_tray_menu(const TraySnapshot& state) {
  std::vector<TrayItem> menu;
  if (const auto& rec = state.recording) {
    menu.push_back(item("tray_rec_summary", rec->subject ? "● Recording " + *rec->subject : "● Recording on " + rec->label));
    if (rec->subject) menu.push_back(item("tray_rec_where", "on " + rec->label));
    if (rec->beat) menu.push_back(item("tray_rec_beat", "Now: " + *rec->beat));
    menu.push_back(item("tray_rec_mouse", rec->agent_holds_mouse ? "Your mouse is in use by the agent"
                                                                 : "Your mouse is free — the agent is not using it"));
    menu.push_back(separator());
    menu.push_back(item("tray_stop_recording", "Stop Recording"));
    if (state.agent_preview_exists) menu.push_back(item("tray_show_preview", "Show Recording Preview"));
    menu.push_back(separator());
  }
  if (!state.capturing_names.empty()) {
    menu.push_back(item("tray_capture_summary", capturing_text(state.capturing_names)));
    // A single name is already in the summary line. Two names give "capturing 2 projects" followed
    // by plates 0 and 1, whose ids have no branch in the event handler, so choosing one does
    // nothing.
    if (state.capturing_names.size() >= 2) {
      for (std::size_t i = 0; i < state.capturing_names.size(); ++i) {
        menu.push_back(item("tray_capture_plate_" + std::to_string(i), state.capturing_names[i]));
      }
    }
    menu.push_back(separator());
  }
  if (!state.background_agent_mode) {
    menu.push_back(item("tray_show_window", "Show Main Widget"));
    menu.push_back(separator());
  }
  TrayItem display{TrayItem::Kind::Submenu, {}, "Agent Display", {}};
  display.children.push_back(item("tray_pref_auto", marked(state.preference == "auto", "Auto (agent decides)")));
  display.children.push_back(item("tray_pref_virtual", marked(state.preference == "virtual", "Virtual Display")));
  // The position serves as both id suffix and preference value: "1" marks the second display. A
  // preference past the end of the list leaves every item unmarked.
  for (std::size_t i = 0; i < state.display_names.size(); ++i) {
    const std::string position = std::to_string(i);
    display.children.push_back(item("tray_pref_display_" + position, marked(state.preference == position, state.display_names[i])));
  }
  menu.push_back(std::move(display));
  menu.push_back(separator());
  menu.push_back(item("tray_quit", "Quit"));
  return menu;
}

std::string tray_tooltip(bool recording, const std::vector<std::string>& capturing_names) {
  if (recording) return "Framewell is recording";
  if (capturing_names.empty()) return "Framewell";
  return capturing_text(capturing_names);
}

// Uses libpng's simplified API in its required order: the first call reads the header and fills in
// the size, and the second writes the pixels. Either failure gives nullopt.
std::optional<TrayIconImage> decode_tray_glyph() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, kTrayGlyphPng, kTrayGlyphPngSize)) return std::nullopt;
  // The format must be set before PNG_IMAGE_SIZE, which depends on it: 32 × 32 pixels in RGBA take
  // 4096 bytes.
  image.format = PNG_FORMAT_RGBA;
  TrayIconImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, which the renderings below rely on.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// Clears the colours and keeps the alpha, so only the glyph's shape remains. The bound `i + 3`
// stops before an incomplete last pixel.
TrayIconImage tray_template_rendering(TrayIconImage glyph) {
  for (std::size_t i = 0; i + 3 < glyph.rgba.size(); i += 4) glyph.rgba[i] = glyph.rgba[i + 1] = glyph.rgba[i + 2] = 0;
  glyph.is_template = true;
  return glyph;
}

// Paints a filled disc toward the lower right. A 32 × 32 glyph gets its centre at (24, 24), from
// 24.96 truncated, and a radius of 5, from 5.44. The buffer must hold width × height × 4 bytes.
TrayIconImage tray_badge_rendering(TrayIconImage glyph) {
  const int w = saturating_int(glyph.width), h = saturating_int(glyph.height);
  const int cx = saturating_int(0.78 * w), cy = saturating_int(0.78 * h), r = saturating_int(0.17 * w);
  for (long dy = -r; dy <= r; ++dy) {
    const long y = cy + dy;
    if (y < 0 || y >= h) continue;
    for (long dx = -r; dx <= r; ++dx) {
      const long x = cx + dx;
      // Skips points outside the circle or beyond the image's sides, since the index below is not
      // checked.
      if (dx * dx + dy * dy > static_cast<long>(r) * r || x < 0 || x >= w) continue;
      // For pixel (24, 24) at width 32 the offset is (24 × 32 + 24) × 4 = 3168.
      std::uint8_t* p = &glyph.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = 255, p[1] = 59, p[2] = 48, p[3] = 255;
    }
  }
  glyph.is_template = false;
  return glyph;
}

std::optional<TrayIconImage> tray_icon_for(bool recording, bool capturing) {
  auto glyph = decode_tray_glyph();
  if (!glyph) return std::nullopt;
  return recording || capturing ? tray_badge_rendering(std::move(*glyph)) : tray_template_rendering(std::move(*glyph));
}

std::string tray_capture_target_preference() {
  std::lock_guard lock(preference().mutex);
  return preference().value;
}

void set_tray_capture_target_preference(std::string value) {
  std::lock_guard lock(preference().mutex);
  preference().value = std::move(value);
}

void handle_tray_menu_event(std::string_view id, const TrayActions& actions) {
  constexpr std::string_view kDisplayPrefix = "tray_pref_display_";
  // The value is stored before the refresh, so a menu rebuilt by that refresh can already read the
  // new choice.
  auto choose = [&](std::string value) {
    set_tray_capture_target_preference(std::move(value));
    if (actions.refresh_tray) actions.refresh_tray();
  };
  if (id == "tray_quit") {
    if (actions.exit_app) actions.exit_app();
  } else if (id == "tray_show_window") {
    if (actions.show_main_window) actions.show_main_window();
  } else if (id == "tray_show_preview") {
    if (actions.show_agent_preview) actions.show_agent_preview();
  } else if (id == "tray_stop_recording") {
    if (actions.stop_recording_async) actions.stop_recording_async();
  } else if (id == "tray_pref_auto") {
    choose("auto");
  } else if (id == "tray_pref_virtual") {
    choose("virtual");
  } else if (id.starts_with(kDisplayPrefix)) {
    // "tray_pref_display_1" stores "1", the same text the menu builder compares. The suffix is not
    // checked against the displays present.
    choose(std::string(id.substr(kDisplayPrefix.size())));
  }
}

// Acting on release alone makes a press and release count as one click. A minimized preview is
// served first, even in background agent mode; otherwise that mode or a missing main window ends
// the call, and the click toggles the window.
void handle_tray_icon_click(TrayButton button, bool released, const TrayClickState& state, const TrayActions& actions) {
  if (button != TrayButton::Left || !released) return;
  if (state.agent_preview_exists && state.agent_preview_minimized) {
    if (actions.show_agent_preview) actions.show_agent_preview();
    return;
  }
  if (state.background_agent_mode || !state.main_exists) return;
  if (state.main_visible) {
    if (actions.hide_main_window) actions.hide_main_window();
  } else if (actions.show_main_window) {
    actions.show_main_window();
  }
}

}  // namespace fw::shell
