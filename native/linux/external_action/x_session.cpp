/*
 * Keeps one X connection for the whole process behind a mutex, lends keycodes to keysyms the
 * keyboard does not offer directly, and works out which process owns which window. A session takes
 * the mutex in lock and holds it until it is destroyed, so the lending tables are touched only
 * under that lock. Lent keycodes stay mapped between calls and are cleared by an exit handler. The
 * two window queries take a display from the caller and touch none of the shared state; both look
 * for the client window by WM_STATE, one downwards from the root's children, the other upwards
 * from a given window.
 */
#include "external_action/x_session.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/XRes.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <deque>
#include <map>

#include "framewell_capture.h"
#include "windows/window_list.h"

namespace fw::native::external_action {
namespace {

// A keycode is either in `spares` or in `lent` and `lent_order`, not in both; keycode_for moves it
// from one side to the other.
struct Shared {
  std::mutex mutex;
  std::optional<x11::Connection> connection;  // guarded by mutex, as everything below
  bool spares_read = false;
  std::vector<KeyCode> spares;             // keycodes without keysyms, not yet borrowed
  std::map<unsigned long, KeyCode> lent;   // keysym -> borrowed keycode
  std::deque<KeyCode> lent_order;          // oldest first
};

Shared& shared() {
  // Never deleted, so the exit handler can still use it whatever the order in which static objects
  // are destroyed.
  static Shared* instance = new Shared();  // lives to the end of the process
  return *instance;
}

// Gives the borrowed keycodes back (no keysyms) when the process exits.
void give_back_keycodes() {
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.connection || s.lent.empty()) return;
  KeySym none[2] = {NoSymbol, NoSymbol};
  // Only lent keycodes are cleared; the spares never borrowed were not changed.
  for (const auto& [keysym, keycode] : s.lent) XChangeKeyboardMapping(s.connection->get(), keycode, 2, none, 1);
  s.lent.clear();
  // Its XSync pushes the mapping requests out to the server before the process ends.
  s.connection->take_error();
}

// Runs once: the flag is set before the query, so a failed query is not repeated and leaves no
// spares. The exit handler is registered only after a successful read, before the first keycode
// can be lent.
void read_spares(Shared& s, ::Display* display) {
  s.spares_read = true;
  int min_keycode = 0, max_keycode = 0, per = 0;
  XDisplayKeycodes(display, &min_keycode, &max_keycode);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode), max_keycode - min_keycode + 1, &per);
  if (map == nullptr) return;
  for (int code = min_keycode; code <= max_keycode; ++code) {
    bool empty = true;
    // The table holds `per` keysyms for each keycode, starting at the lowest: with min_keycode 8
    // and per 7, keycode 10 owns entries 14 to 20. One keysym in any of them means the key is in
    // use.
    for (int i = 0; i < per && empty; ++i) empty = map[(code - min_keycode) * per + i] == NoSymbol;
    if (empty) s.spares.push_back(static_cast<KeyCode>(code));
  }
  XFree(map);
  std::atexit(give_back_keycodes);
}

// The first keysym the server maps `keycode` to.
unsigned long first_keysym(::Display* display, KeyCode keycode) {
  // Asks the server for this one key rather than relying on the mapping Xlib has cached.
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(display, keycode, 1, &per);
  if (syms == nullptr) return NoSymbol;
  const unsigned long first = per > 0 ? syms[0] : NoSymbol;
  XFree(syms);
  return first;
}

}  // namespace

std::optional<XSession> XSession::lock() {
  Shared& s = shared();
  // The mutex is not recursive: a thread that still holds a session must not call lock again.
  std::unique_lock lock(s.mutex);
  if (!s.connection) {
    auto opened = x11::Connection::open();
    if (!opened) return std::nullopt;
    s.connection.emplace(std::move(*opened));
  }
  // The lock moves into the session, so the mutex stays held after this function returns.
  return XSession(std::move(lock), &*s.connection);
}

KeyCode XSession::keycode_for(unsigned long keysym) {
  Shared& s = shared();  // its mutex is held by this session
  ::Display* dpy = display();
  // Already lent keysyms come first; they need no request to the server.
  if (auto it = s.lent.find(keysym); it != s.lent.end()) return it->second;
  const KeyCode own = XKeysymToKeycode(dpy, keysym);
  // XKeysymToKeycode also finds keysyms on shifted levels. On a usual layout it answers the key of
  // `a` for `A`, whose first keysym is `a`, so `A` is refused here and gets a keycode of its own
  // that needs no Shift.
  if (own != 0 && first_keysym(dpy, own) == keysym) return own;
  if (!s.spares_read) read_spares(s, dpy);
  KeyCode keycode = 0;
  if (!s.spares.empty()) {
    keycode = s.spares.back();
    s.spares.pop_back();
  } else if (!s.lent_order.empty()) {
    // No spare is left, so the keycode lent longest ago is taken back. Its old keysym must leave
    // `lent`, or a later lookup would return a keycode that now types something else.
    keycode = s.lent_order.front();
    s.lent_order.pop_front();
    std::erase_if(s.lent, [keycode](const auto& entry) { return entry.second == keycode; });
  } else {
    return 0;
  }
  // The same keysym on both levels, so Shift does not change what the key gives.
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(dpy, keycode, 2, syms, 1);
  // The server has handled the new mapping by the time the keycode is returned.
  XSync(dpy, False);
  s.lent[keysym] = keycode;
  s.lent_order.push_back(keycode);
  return keycode;
}

std::vector<OwnedWindow> windows_of_pid(::Display* display, std::int32_t pid) {
  // The walk of the live list (every child of the root, its client found by WM_STATE up to three
  // levels down), with each level's requests sent at once: a handful of round trips whatever the
  // number of windows.
  // A window that vanished during the walk is simply not there: its errors are taken here, never
  // left for the connection's trap.
  xcb_connection_t* c = XGetXCBConnection(display);
  xcb_generic_error_t* error = nullptr;
  const auto drop = [](xcb_generic_error_t*& e) {
    std::free(e);
    e = nullptr;
  };
  const xcb_atom_t wm_state = XInternAtom(display, "WM_STATE", False);
  const xcb_atom_t net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  struct Top {
    xcb_window_t frame = 0;
    xcb_window_t client = 0;
    std::int32_t pid = 0;
  };
  std::vector<Top> tops;
  {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, DefaultRootWindow(display)), nullptr);  // the root stays
    if (tree == nullptr) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    // The tree lists children bottom to top, so walking it backwards gives front to back. All
    // requests go out before the first reply is read.
    for (int i = count; i-- > 0;) attributes.push_back(xcb_get_window_attributes(c, children[i]));
    // `k` follows the order of the requests while `i` runs backwards: with three children, i = 2,
    // 1, 0 pairs with k = 0, 1, 2.
    for (int i = count, k = 0; i-- > 0; ++k) {
      xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, attributes[k], &error);
      drop(error);
      if (a != nullptr && a->_class != XCB_WINDOW_CLASS_INPUT_ONLY) tops.push_back({children[i], 0, 0});
      std::free(a);
    }
    std::free(tree);
  }
  // Level by level: (window, index of its top) still looking for a client.
  std::vector<std::pair<xcb_window_t, std::size_t>> level;
  for (std::size_t t = 0; t < tops.size(); ++t) level.emplace_back(tops[t].frame, t);
  for (int depth = 0; depth <= 3 && !level.empty(); ++depth) {
    struct Asked {
      xcb_get_property_cookie_t state, pid;
      xcb_query_tree_cookie_t tree;
    };
    std::vector<Asked> asked;
    for (const auto& [window, top] : level) {
      // WM_STATE is asked for with length 0, since only its type matters: a type other than none
      // means the property exists.
      asked.push_back({xcb_get_property(c, 0, window, wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                       xcb_get_property(c, 0, window, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1),
                       xcb_query_tree(c, window)});
    }
    std::vector<std::pair<xcb_window_t, std::size_t>> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      const auto [window, top] = level[i];
      xcb_get_property_reply_t* state = xcb_get_property_reply(c, asked[i].state, &error);
      drop(error);
      xcb_get_property_reply_t* pid_reply = xcb_get_property_reply(c, asked[i].pid, &error);
      drop(error);
      xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, asked[i].tree, &error);
      drop(error);
      const bool is_client = state != nullptr && state->type != XCB_NONE;
      Top& owner = tops[top];
      // The first hit wins, which is the shallowest one and, within a level, the frontmost. At
      // depth 0 the pid is noted even without WM_STATE.
      if (owner.client == 0 && (is_client || depth == 0)) {
        std::int32_t own_pid = 0;
        if (pid_reply != nullptr && pid_reply->format == 32 && xcb_get_property_value_length(pid_reply) >= 4) {
          own_pid = *static_cast<const std::int32_t*>(xcb_get_property_value(pid_reply));
        }
        if (is_client) {
          owner.client = window;
          owner.pid = own_pid;
        } else {
          owner.pid = own_pid;  // the top-level's own, kept when no client turns up inside
        }
      }
      // The search goes deeper only while the top has no client, and depth 3 is the last level
      // asked.
      if (owner.client == 0 && tree != nullptr && depth < 3) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int k = xcb_query_tree_children_length(tree); k-- > 0;) next.emplace_back(children[k], top);
      }
      std::free(state);
      std::free(pid_reply);
      std::free(tree);
    }
    level = std::move(next);
  }
  // Clients without _NET_WM_PID: their X client's pid, all in one request.
  std::vector<XResClientIdSpec> specs;
  for (Top& t : tops) {
    // Without a client inside, the top-level stands for itself.
    if (t.client == 0) t.client = t.frame;
    if (t.pid <= 0) specs.push_back({t.client, XRES_CLIENT_ID_PID_MASK});
  }
  if (!specs.empty()) {
    int event_base = 0, error_base = 0;
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryExtension(display, &event_base, &error_base) &&
        XResQueryClientIds(display, static_cast<long>(specs.size()), specs.data(), &count, &values) == Success) {
      // Windows of one X client share the bits outside the resource mask, so one answer serves
      // them all: with mask 0x1fffff, 0x02400007 and 0x02400010 both reduce to 0x02400000.
      const unsigned long base_mask = ~static_cast<unsigned long>(xcb_get_setup(c)->resource_id_mask);
      for (long i = 0; i < count; ++i) {
        const std::int32_t owner = XResGetClientPid(&values[i]);
        for (Top& t : tops) {
          if (t.pid <= 0 && (t.client & base_mask) == (values[i].spec.client & base_mask)) t.pid = owner;
        }
      }
      XResClientIdsDestroy(count, values);
    }
  }
  std::vector<OwnedWindow> owned;
  for (const Top& t : tops) {
    if (t.pid != pid) continue;
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    ::Window child = 0;
    // Attributes give a position relative to the parent, often a window manager's frame, so the
    // client's origin is translated to the root.
    if (!XGetWindowAttributes(display, t.client, &attributes) ||
        !XTranslateCoordinates(display, t.client, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
      continue;  // gone meanwhile
    }
    owned.push_back({t.client, t.frame, x, y, attributes.width, attributes.height, attributes.map_state == IsViewable});
  }
  return owned;
}

std::int32_t owner_of(::Display* display, ::Window window) {
  const ::Window root = DefaultRootWindow(display);
  // Up to the child of the root, noting the first window with WM_STATE (the client) on the way.
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  ::Window client = 0;
  // The count bounds the climb, since the tree can change between two queries.
  for (int guard = 0; guard < 32 && window != 0 && window != root; ++guard) {
    if (client == 0) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, window, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
          type != None)
        client = window;
      if (data) XFree(data);
    }
    ::Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, window, &root_return, &parent, &children, &n)) break;
    if (children) XFree(children);
    // The child of the root is reached; if nothing on the way had WM_STATE, this top-level counts
    // as the client.
    if (parent == root || parent == 0) {
      if (client == 0) client = window;
      break;
    }
    window = parent;
  }
  if (client == 0) return 0;
  if (auto pid = x11::window_cardinal(display, client, "_NET_WM_PID"); pid && *pid > 0) {
    return static_cast<std::int32_t>(*pid);
  }
  return client_pid(display, client);
}

}  // namespace fw::native::external_action
