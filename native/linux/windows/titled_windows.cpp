#include "windows/titled_windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "windows/window_list.h"

namespace fw::native {
namespace {

// Owns one XCB reply (malloc'ed by XCB).
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

// The reply of a cookie, or null (an error, a vanished window); an error is freed here.
template <typename R, typename Cookie>
Reply<R> reply_of(R* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c, Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  auto reply = own(read(c, cookie, &error));
  std::free(error);
  return reply;
}

struct Atoms {
  xcb_atom_t wm_state = XCB_NONE, net_wm_name = XCB_NONE, utf8_string = XCB_NONE, net_wm_pid = XCB_NONE,
             window_type = XCB_NONE, type_desktop = XCB_NONE;
};

xcb_get_property_cookie_t property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                   std::uint32_t longs) {
  return xcb_get_property(c, 0, window, name, type, 0, longs);
}

// A property's bytes when it is there (any type but None) in 8-bit form; `whole` false when the
// read stopped short of its end.
struct Text {
  bool present = false;
  bool whole = true;
  std::string bytes;
};
Text text_of(const xcb_get_property_reply_t* reply) {
  Text text;
  if (!reply || reply->type == XCB_NONE || reply->format != 8) return text;
  text.present = true;
  text.whole = reply->bytes_after == 0;
  text.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  return text;
}

// The reads of one window's title: _NET_WM_NAME, else WM_NAME. A title longer than the one looked
// for is read in part (and cannot match).
struct TitleCookies {
  xcb_get_property_cookie_t net, plain;
};
TitleCookies ask_title(xcb_connection_t* c, xcb_window_t window, const Atoms& atoms, std::uint32_t longs) {
  return {property(c, window, atoms.net_wm_name, atoms.utf8_string, longs),
          property(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, longs)};
}
bool title_is(xcb_connection_t* c, const TitleCookies& cookies, const std::string& title) {
  auto net = reply_of(xcb_get_property_reply, c, cookies.net);
  auto plain = reply_of(xcb_get_property_reply, c, cookies.plain);
  const Text net_text = text_of(net.get());
  const Text name = net_text.present ? net_text : text_of(plain.get());
  return name.whole && name.bytes == title;
}

constexpr int kClientDepth = 3;  // how deep a client may sit below its top-level, as in window_list

}  // namespace

// Which window's title counts is window_list's rule: a top-level with WM_STATE is its own client, a
// frame's client is the window with WM_STATE inside it, anything else is its own client. The frames'
// clients are read from the window manager's _NET_CLIENT_LIST (WM_STATE is the manager's mark of
// the windows it manages), so the walk never descends into the frames' decoration windows.
std::vector<TitledWindow> find_titled_windows(xcb_connection_t* c, xcb_window_t root, const std::string& title) {
  std::vector<TitledWindow> found;
  // Round trip 1: the atoms, the root's children and the managed clients.
  const char* names[] = {"WM_STATE",  "_NET_WM_NAME",        "UTF8_STRING",
                         "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_CLIENT_LIST"};
  constexpr int kAtoms = 7;
  xcb_intern_atom_cookie_t atom_cookies[kAtoms];
  for (int i = 0; i < kAtoms; ++i)
    atom_cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
  const auto tree_cookie = xcb_query_tree(c, root);
  xcb_atom_t read[kAtoms] = {};
  for (int i = 0; i < kAtoms; ++i)
    if (auto reply = reply_of(xcb_intern_atom_reply, c, atom_cookies[i])) read[i] = reply->atom;
  const Atoms atoms{read[0], read[1], read[2], read[3], read[4], read[5]};
  const auto clients_cookie = property(c, root, read[6], XCB_ATOM_WINDOW, 1 << 16);
  auto tree = reply_of(xcb_query_tree_reply, c, tree_cookie);
  if (!tree) return found;
  const xcb_window_t* top = xcb_query_tree_children(tree.get());
  const int top_count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_window_t> clients;
  if (auto list = reply_of(xcb_get_property_reply, c, clients_cookie);
      list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
    const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    clients.assign(values, values + xcb_get_property_value_length(list.get()) / 4);
  }

  // Round trip 2: each top-level's attributes, WM_STATE and title, and each client's title.
  const std::uint32_t title_longs = static_cast<std::uint32_t>(title.size() / 4 + 1);
  struct Top {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t state;
    TitleCookies title;
  };
  std::vector<Top> top_cookies;
  for (int i = 0; i < top_count; ++i)
    top_cookies.push_back({xcb_get_window_attributes(c, top[i]),
                           property(c, top[i], atoms.wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0),
                           ask_title(c, top[i], atoms, title_longs)});
  std::vector<TitleCookies> client_titles;
  for (xcb_window_t client : clients) client_titles.push_back(ask_title(c, client, atoms, title_longs));
  struct TopState {
    bool shown = false, wm_state = false, titled = false;
  };
  std::vector<TopState> tops(static_cast<std::size_t>(top_count));
  for (int i = 0; i < top_count; ++i) {
    const Top& t = top_cookies[static_cast<std::size_t>(i)];
    auto attributes = reply_of(xcb_get_window_attributes_reply, c, t.attributes);
    auto state = reply_of(xcb_get_property_reply, c, t.state);
    TopState& s = tops[static_cast<std::size_t>(i)];
    s.shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
              attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
    s.wm_state = state && state->type != XCB_NONE;
    s.titled = title_is(c, t.title, title);
  }
  std::vector<xcb_window_t> titled_clients;
  for (std::size_t k = 0; k < clients.size(); ++k)
    if (title_is(c, client_titles[k], title)) titled_clients.push_back(clients[k]);

  // Only when something carries the title: which top-level holds each client (a few round trips
  // over the clients alone), so that a frame is judged by its client and a client by its frame.
  bool any = !titled_clients.empty();
  for (const auto& s : tops) any = any || (s.shown && s.titled);
  if (!any) return found;
  std::vector<int> holder(clients.size(), -1);  // index of the top-level holding client k
  {
    std::vector<std::size_t> walking;
    std::vector<xcb_window_t> at(clients);
    for (std::size_t k = 0; k < clients.size(); ++k) walking.push_back(k);
    for (int level = 0; level <= kClientDepth && !walking.empty(); ++level) {
      std::vector<xcb_query_tree_cookie_t> cookies;
      for (std::size_t k : walking) cookies.push_back(xcb_query_tree(c, at[k]));
      std::vector<std::size_t> next;
      for (std::size_t n = 0; n < walking.size(); ++n) {
        auto reply = reply_of(xcb_query_tree_reply, c, cookies[n]);
        if (!reply) continue;
        const std::size_t k = walking[n];
        if (reply->parent == root) {
          for (int i = 0; i < top_count; ++i)
            if (top[i] == at[k]) holder[k] = i;
        } else if (reply->parent != XCB_NONE) {
          at[k] = reply->parent;
          next.push_back(k);
        }
      }
      walking = std::move(next);
    }
  }
  std::vector<xcb_window_t> matched;  // front to back
  for (int i = top_count; i-- > 0;) {
    const TopState& s = tops[static_cast<std::size_t>(i)];
    if (!s.shown) continue;
    bool frame = false;
    for (std::size_t k = 0; k < clients.size(); ++k) frame = frame || (holder[k] == i && clients[k] != top[i]);
    if (s.wm_state || !frame) {
      if (s.titled) matched.push_back(top[i]);
      continue;
    }
    for (std::size_t k = 0; k < clients.size(); ++k)
      if (holder[k] == i && std::find(titled_clients.begin(), titled_clients.end(), clients[k]) != titled_clients.end())
        matched.push_back(clients[k]);
  }
  // One round trip for the windows of that title: place, size, owner and type.
  struct Pending {
    xcb_translate_coordinates_cookie_t place;
    xcb_get_geometry_cookie_t size;
    xcb_get_property_cookie_t pid, klass, type;
  };
  std::vector<Pending> pending;
  for (xcb_window_t window : matched)
    pending.push_back({xcb_translate_coordinates(c, window, root, 0, 0), xcb_get_geometry(c, window),
                       property(c, window, atoms.net_wm_pid, XCB_ATOM_CARDINAL, 1),
                       property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1 << 16),
                       property(c, window, atoms.window_type, XCB_ATOM_ATOM, 1 << 10)});
  for (std::size_t k = 0; k < matched.size(); ++k) {
    auto place = reply_of(xcb_translate_coordinates_reply, c, pending[k].place);
    auto size = reply_of(xcb_get_geometry_reply, c, pending[k].size);
    auto pid = reply_of(xcb_get_property_reply, c, pending[k].pid);
    auto klass = reply_of(xcb_get_property_reply, c, pending[k].klass);
    auto type = reply_of(xcb_get_property_reply, c, pending[k].type);
    if (!place || !size) continue;  // vanished
    TitledWindow w;
    w.window = matched[k];
    w.x = place->dst_x;
    w.y = place->dst_y;
    w.width = size->width;
    w.height = size->height;
    if (pid && pid->type != XCB_NONE && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
      std::uint32_t value = 0;
      std::memcpy(&value, xcb_get_property_value(pid.get()), sizeof value);
      w.pid = static_cast<std::int32_t>(value);
    }
    const Text class_text = text_of(klass.get());
    if (class_text.present) {
      const std::string& all = class_text.bytes;
      if (auto nul = all.find('\0'); nul != std::string::npos) {
        w.app_name = all.substr(nul + 1);
        if (auto end = w.app_name.find('\0'); end != std::string::npos) w.app_name.resize(end);
      }
    }
    if (type && type->type != XCB_NONE && type->format == 32) {
      const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
      const int count = xcb_get_property_value_length(type.get()) / 4;
      for (int i = 0; i < count; ++i) w.desktop = w.desktop || values[i] == atoms.type_desktop;
    }
    w.exe_name = process_name(w.pid);
    found.push_back(std::move(w));
  }
  return found;
}

}  // namespace fw::native
