/*
 * Turns chord texts into X key grabs on the root window and reports their presses and releases to
 * one handler. The constructor finds GDK's X display and installs an event filter; `add` puts the
 * grabs it wins into `grabs_`, and the filter looks incoming key events up in that map. `held_`
 * ties a release to the press before it. Without an X11 display `display_` stays null, no filter
 * is installed and `add` fails, so `grabs_` stays empty.
 */
#include "webview/global_shortcuts.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>

#include <fmt/format.h>

#include "webview/shortcut_chord.h"

namespace webview {
namespace {

Display* xdisplay(void* d) { return static_cast<Display*>(d); }

// Alt and Super are taken to sit on Mod1 and Mod4, while Num Lock's bit is looked up on the
// server. Control+Shift gives 4 | 1 = 5.
unsigned x_modifiers(unsigned chord) {
  unsigned mask = 0;
  if (chord & kChordControl) mask |= ControlMask;
  if (chord & kChordShift) mask |= ShiftMask;
  if (chord & kChordAlt) mask |= Mod1Mask;
  if (chord & kChordSuper) mask |= Mod4Mask;
  return mask;
}

// The modifier map has eight rows of `max_keypermod` keycodes, and row m stands for bit 1 << m:
// Num Lock in row 4 gives 16. Unused slots hold keycode 0, so a keyboard without Num Lock must not
// be searched for; the mask is then 0.
unsigned num_lock_mask(Display* dpy) {
  const KeyCode num_lock = XKeysymToKeycode(dpy, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(dpy);
  unsigned mask = 0;
  for (int m = 0; map && num_lock && m < 8; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[m * map->max_keypermod + k] == num_lock) mask = 1u << m;
  if (map) XFreeModifiermap(map);
  return mask;
}

GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent* event, gpointer self) {
  return static_cast<GdkFilterReturn>(GlobalShortcuts::filter(xevent, event, self));
}

}  // namespace

GlobalShortcuts::GlobalShortcuts(Handler on_key) : on_key_(std::move(on_key)) {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return;
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk);
  display_ = dpy;
  root_ = DefaultRootWindow(dpy);
  num_lock_ = num_lock_mask(dpy);
  // With a null window the filter sees the events of all windows. The destructor must pass the
  // same function and pointer to take it out again, or GDK would call into a destroyed object.
  gdk_window_add_filter(nullptr, on_x_event, this);
}

GlobalShortcuts::~GlobalShortcuts() {
  if (!display_) return;
  gdk_window_remove_filter(nullptr, on_x_event, this);
  for (const auto& [chord, grab] : grabs_) ungrab(grab);
  XFlush(xdisplay(display_));
}

// Releases all four lock variants of a grab. `add` also calls it when only some of them were
// granted, and X errors are ignored.
void GlobalShortcuts::ungrab(const Grab& grab) {
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  for (unsigned lock : {0u, unsigned(LockMask), num_lock_, num_lock_ | LockMask})
    XUngrabKey(xdisplay(display_), grab.keycode, grab.modifiers | lock, root_);
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

std::expected<void, std::string> GlobalShortcuts::add(const std::vector<std::string>& chords, const std::string& owner) {
  if (!display_) return std::unexpected(std::string("global shortcuts need an X11 display"));
  Display* dpy = xdisplay(display_);
  // This first pass only checks and collects, so its early returns leave nothing to undo on the
  // server.
  std::map<std::string, Grab> wanted;
  for (const std::string& text : chords) {
    auto chord = parse_chord(text);
    if (!chord) return std::unexpected(chord.error());
    const KeySym sym = XStringToKeysym(chord->keysym.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (!code) return std::unexpected(fmt::format("shortcut \"{}\": the keyboard has no such key", text));
    Grab grab{code, x_modifiers(chord->modifiers), owner};
    // Compares key and modifiers instead of text, so "Ctrl+F8" is refused while "Control+F8" is
    // registered, and so is a chord given twice in one call.
    const auto same = [&](const auto& entry) {
      return entry.second.keycode == grab.keycode && entry.second.modifiers == grab.modifiers;
    };
    if (std::ranges::any_of(grabs_, same) || std::ranges::any_of(wanted, same))
      return std::unexpected(fmt::format("shortcut \"{}\" is already registered", text));
    wanted.emplace(text, grab);
  }
  GdkDisplay* gdk = gdk_display_get_default();
  std::vector<std::string> done;
  for (const auto& [text, grab] : wanted) {
    gdk_x11_display_error_trap_push(gdk);
    // X matches a grab only on the exact modifier state, so each lock combination needs its own.
    // For Control with Num Lock on 16 these are 4, 6, 20 and 22.
    for (unsigned lock : {0u, unsigned(LockMask), num_lock_, num_lock_ | LockMask})
      XGrabKey(dpy, grab.keycode, grab.modifiers | lock, root_, False, GrabModeAsync, GrabModeAsync);
    const int error = gdk_x11_display_error_trap_pop(gdk);
    if (error) {
      // Some of the four variants may have been granted before the error, so this chord is
      // released along with the earlier ones.
      ungrab(grab);
      for (const auto& earlier : done) ungrab(wanted.at(earlier));
      XSync(dpy, False);
      if (error == BadAccess)
        return std::unexpected(fmt::format("shortcut \"{}\" is already taken by another application", text));
      return std::unexpected(fmt::format("shortcut \"{}\" could not be registered (X error {})", text, error));
    }
    done.push_back(text);
  }
  grabs_.merge(wanted);
  return {};
}

void GlobalShortcuts::remove(const std::vector<std::string>& chords) {
  for (const std::string& text : chords) {
    const auto it = grabs_.find(text);
    if (it == grabs_.end()) continue;
    ungrab(it->second);
    // If this stayed set, the first press after registering the chord again would pass for key
    // repeat and never reach the handler.
    if (held_ == text) held_.clear();
    grabs_.erase(it);
  }
  if (display_) XFlush(xdisplay(display_));
}

int GlobalShortcuts::filter(void* xevent, void*, void* data) {
  auto* self = static_cast<GlobalShortcuts*>(data);
  const XEvent* e = static_cast<const XEvent*>(xevent);
  if ((e->type != KeyPress && e->type != KeyRelease) || e->xkey.window != self->root_) return GDK_FILTER_CONTINUE;
  const bool pressed = e->type == KeyPress;
  // Keeps the eight modifier bits, dropping the mouse buttons above them, then clears both locks:
  // 22 (Control, Caps Lock, Num Lock on 16) becomes 4, the value stored in the grab.
  const unsigned state = e->xkey.state & 0xFFu & ~(unsigned(LockMask) | self->num_lock_);
  for (const auto& [text, grab] : self->grabs_) {
    if (grab.keycode != static_cast<int>(e->xkey.keycode)) continue;
    // The release may come after the modifiers are let go: it belongs to the chord held.
    if (pressed ? grab.modifiers != state : text != self->held_) continue;
    if (pressed && self->held_ == text) return GDK_FILTER_REMOVE;  // key repeat
    self->held_ = pressed ? text : std::string();
    const std::string chord = text, owner = grab.owner;  // the handler may remove the chord
    self->on_key_(chord, owner, pressed);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace webview
