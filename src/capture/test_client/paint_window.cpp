// fw_paint_window: a test client that maps one solid-coloured top-level window and keeps it until
// it is killed. Built only with the tests; the end-to-end tests paint the windows they capture with it.
//
//   fw_paint_window --title T --color RRGGBB --geometry WxH+X+Y [--class NAME] [--pid N]
//                   [--icon RRGGBB[,RRGGBB…]] [--above] [--own-selection NAME] [--no-pid]
//                   [--no-class] [--quadrants RRGGBB,RRGGBB,RRGGBB] [--child WxH+X+Y:RRGGBB]
//                   [--log-input] [--echo-keys] [--transient-for WINDOW] [--click-through]
//                   [--override-redirect]
//
// The window has no decorations, so its client area sits where --geometry puts it. --pid sets
// _NET_WM_PID (default: this process); --icon adds one solid _NET_WM_ICON per colour, 16, 32, …
// pixels square; --own-selection makes the window the owner of the selection NAME (for example
// _NET_WM_CM_S0, standing in for a compositing manager) before it is mapped. Once the window is
// first exposed (and, under a window manager, managed) it prints one line
// "ready <window> <x> <y> <width> <height>" (root coordinates) and flushes it.
// --no-pid and --no-class leave _NET_WM_PID and WM_CLASS unset; --quadrants paints the top-right,
// bottom-left and bottom-right quarters in those colours (the top-left keeps --color); --child adds
// one child window of that geometry and colour. --log-input prints one JSON line per input event
// the windows receive: {"event", "window" ("top" or "child"), "x", "y", "x_root", "y_root",
// "button" or "keycode" and "keysym", "state", "send_event", "t"}, "t" being when it was read
// (CLOCK_MONOTONIC, ms). --echo-keys (with --log-input) shows each printable character typed into
// the window as a white 16×20 block in a row from (12, 12), 20 pixels apart, the glyph drawn on it.
// --click-through gives the window an empty input shape, so the pointer's clicks reach the windows
// below it, as with a drawn overlay cursor; --override-redirect keeps the window manager from framing
// it (such a window counts as managed for the announcement).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  unsigned long transient_for = 0;
  std::string title = "fw_paint_window";
  std::string wm_class = "FwPaintWindow";
  unsigned long rgb = 0x808080;
  int x = 0, y = 0;
  unsigned width = 100, height = 100;
  long pid = static_cast<long>(getpid());
  std::vector<unsigned long> icons;
  bool above = false;
  std::string selection;
  bool no_pid = false, no_class = false, log_input = false, echo_keys = false, click_through = false;
  bool override_redirect = false;
  std::vector<unsigned long> quadrants;
  bool child = false;
  int child_x = 0, child_y = 0;
  unsigned child_width = 0, child_height = 0;
  unsigned long child_rgb = 0;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr, "fw_paint_window: %s\n", message);
  std::exit(2);
}

unsigned long parse_rgb(const char* text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 16);
  if (std::strlen(text) != 6 || *end != '\0') usage("colours are RRGGBB");
  return value;
}

std::vector<unsigned long> parse_rgb_list(const std::string& list) {
  std::vector<unsigned long> colours;
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = list.find(',', start);
    colours.push_back(parse_rgb(list.substr(start, comma - start).c_str()));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return colours;
}

// One JSON line for an input event.
void log_event(const XEvent& event, Window top) {
  const char* names[LASTEvent] = {};
  names[ButtonPress] = "ButtonPress";
  names[ButtonRelease] = "ButtonRelease";
  names[MotionNotify] = "MotionNotify";
  names[KeyPress] = "KeyPress";
  names[KeyRelease] = "KeyRelease";
  const char* which = event.xany.window == top ? "top" : "child";
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long t = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  if (event.type == KeyPress || event.type == KeyRelease) {
    XKeyEvent key = event.xkey;
    const KeySym keysym = XLookupKeysym(&key, 0);
    std::printf("{\"event\":\"%s\",\"window\":\"%s\",\"keycode\":%u,\"keysym\":%lu,\"state\":%u,\"send_event\":%s,"
                "\"t\":%lld}\n",
                names[event.type], which, key.keycode, static_cast<unsigned long>(keysym), key.state,
                key.send_event ? "true" : "false", t);
  } else {
    const XButtonEvent& b = event.xbutton;  // motion events share the layout up to the state
    const unsigned detail = event.type == MotionNotify ? 0 : b.button;
    std::printf("{\"event\":\"%s\",\"window\":\"%s\",\"x\":%d,\"y\":%d,\"x_root\":%d,\"y_root\":%d,"
                "\"button\":%u,\"state\":%u,\"send_event\":%s,\"t\":%lld}\n",
                names[event.type], which, b.x, b.y, b.x_root, b.y_root, detail, b.state,
                b.send_event ? "true" : "false", t);
  }
  std::fflush(stdout);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--echo-keys" || flag == "--click-through" || flag == "--override-redirect") {
      (flag == "--echo-keys" ? o.echo_keys : flag == "--click-through" ? o.click_through : o.override_redirect) = true;
      continue;
    }
    if (flag == "--above" || flag == "--no-pid" || flag == "--no-class" || flag == "--log-input") {
      (flag == "--above" ? o.above : flag == "--no-pid" ? o.no_pid : flag == "--no-class" ? o.no_class : o.log_input) =
          true;
      continue;
    }
    if (i + 1 >= argc) usage("a flag lacks its value");
    const char* value = argv[++i];
    if (flag == "--title") {
      o.title = value;
    } else if (flag == "--class") {
      o.wm_class = value;
    } else if (flag == "--color") {
      o.rgb = parse_rgb(value);
    } else if (flag == "--own-selection") {
      o.selection = value;
    } else if (flag == "--transient-for") {
      o.transient_for = std::strtoul(value, nullptr, 10);
    } else if (flag == "--pid") {
      o.pid = std::strtol(value, nullptr, 10);
    } else if (flag == "--geometry") {
      if (std::sscanf(value, "%ux%u+%d+%d", &o.width, &o.height, &o.x, &o.y) != 4) usage("geometry is WxH+X+Y");
    } else if (flag == "--icon") {
      o.icons = parse_rgb_list(value);
    } else if (flag == "--quadrants") {
      o.quadrants = parse_rgb_list(value);
      if (o.quadrants.size() != 3) usage("quadrants are three colours");
    } else if (flag == "--child") {
      char colour[7] = {};
      if (std::sscanf(value, "%ux%u+%d+%d:%6s", &o.child_width, &o.child_height, &o.child_x, &o.child_y, colour) != 5) {
        usage("child is WxH+X+Y:RRGGBB");
      }
      o.child = true;
      o.child_rgb = parse_rgb(colour);
    } else {
      usage("unknown flag");
    }
  }
  return o;
}

void set_cardinals(Display* display, Window window, const char* name, Atom type, const std::vector<long>& values) {
  XChangeProperty(display, window, XInternAtom(display, name, False), type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

// Whether the window counts as managed: it carries WM_STATE, or no window manager runs.
bool managed(Display* display, Window root, Window window) {
  const auto has = [display](Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 1, False,
                                          AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                       type != None;
    if (data != nullptr) XFree(data);
    return found;
  };
  return !has(root, "_NET_SUPPORTING_WM_CHECK") || has(window, "WM_STATE");
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Display* display = XOpenDisplay(nullptr);
  if (!display) usage("cannot open the X display");
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, o.x, o.y, o.width, o.height, 0, 0, o.rgb);
  const long input_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
  XSelectInput(display, window,
               ExposureMask | StructureNotifyMask | PropertyChangeMask | (o.log_input ? input_mask : 0));
  Window child = 0;
  if (o.child) {
    child = XCreateSimpleWindow(display, window, o.child_x, o.child_y, o.child_width, o.child_height, 0, 0, o.child_rgb);
    XSelectInput(display, child, o.log_input ? input_mask : 0);
    XMapWindow(display, child);
  }
  if (o.override_redirect) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
  }
  if (o.click_through) XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  GC gc = XCreateGC(display, window, 0, nullptr);

  XSizeHints hints{};
  hints.flags = USPosition | USSize | PPosition | PSize;
  hints.x = o.x;
  hints.y = o.y;
  hints.width = static_cast<int>(o.width);
  hints.height = static_cast<int>(o.height);
  XSetWMNormalHints(display, window, &hints);
  Xutf8SetWMProperties(display, window, o.title.c_str(), o.title.c_str(), nullptr, 0, &hints, nullptr, nullptr);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(o.title.data()), static_cast<int>(o.title.size()));
  std::string instance = o.wm_class;
  XClassHint klass{instance.data(), const_cast<char*>(o.wm_class.c_str())};
  if (!o.no_class) XSetClassHint(display, window, &klass);
  if (!o.no_pid) set_cardinals(display, window, "_NET_WM_PID", XA_CARDINAL, {o.pid});
  // _MOTIF_WM_HINTS: flags = decorations, decorations = none.
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  set_cardinals(display, window, "_MOTIF_WM_HINTS", motif, {2, 0, 0, 0, 0});
  // --transient-for makes the window a dialog of that window (WM_TRANSIENT_FOR).
  if (o.transient_for != 0) XSetTransientForHint(display, window, o.transient_for);
  if (o.above) set_cardinals(display, window, "_NET_WM_STATE", XA_ATOM, {static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False))});
  if (!o.icons.empty()) {
    std::vector<long> icon;
    long side = 16;
    for (unsigned long rgb : o.icons) {
      icon.push_back(side);
      icon.push_back(side);
      icon.insert(icon.end(), static_cast<std::size_t>(side * side), static_cast<long>(0xFF000000ul | rgb));
      side *= 2;
    }
    set_cardinals(display, window, "_NET_WM_ICON", XA_CARDINAL, icon);
  }
  if (!o.selection.empty()) {
    const Atom selection = XInternAtom(display, o.selection.c_str(), False);
    XSetSelectionOwner(display, selection, window, CurrentTime);
    if (XGetSelectionOwner(display, selection) != window) usage("cannot own the selection");
  }
  XMapWindow(display, window);

  bool announced = false, exposed = false;
  std::string echoed;
  const auto draw_echo = [&](std::size_t from) {
    for (std::size_t n = from; n < echoed.size(); ++n) {
      const int x = 12 + 20 * static_cast<int>(n);
      XSetForeground(display, gc, 0xFFFFFF);
      XFillRectangle(display, window, gc, x, 12, 16, 20);
      XSetForeground(display, gc, 0x000000);
      XDrawString(display, window, gc, x + 4, 27, &echoed[n], 1);
    }
    XFlush(display);
  };
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      continue;
    }
    if (event.type == ButtonPress || event.type == ButtonRelease || event.type == MotionNotify ||
        event.type == KeyPress || event.type == KeyRelease) {
      log_event(event, window);
      if (o.echo_keys && event.type == KeyPress) {
        char text[8] = {};
        KeySym keysym = 0;
        if (XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr) == 1 && text[0] >= 0x20 && text[0] < 0x7F) {
          echoed.push_back(text[0]);
          draw_echo(echoed.size() - 1);
        }
      }
      continue;
    }
    if (event.type == Expose && event.xexpose.window == window && !o.quadrants.empty()) {
      const unsigned half_w = o.width / 2, half_h = o.height / 2;
      const int xs[3] = {static_cast<int>(half_w), 0, static_cast<int>(half_w)};
      const int ys[3] = {0, static_cast<int>(half_h), static_cast<int>(half_h)};
      for (int q = 0; q < 3; ++q) {
        XSetForeground(display, gc, o.quadrants[q]);
        XFillRectangle(display, window, gc, xs[q], ys[q], xs[q] == 0 ? half_w : o.width - half_w,
                       ys[q] == 0 ? half_h : o.height - half_h);
      }
      XFlush(display);
    }
    if (event.type == Expose && event.xexpose.window == window) {
      exposed = true;
      if (!echoed.empty()) draw_echo(0);
    }
    // Announced once the window is exposed and, under a window manager, managed (WM_STATE set): only
    // then do window lists and posted events find it.
    if (announced || !exposed || !(o.override_redirect || managed(display, root, window))) continue;
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    std::printf("ready %lu %d %d %d %d\n", window, x, y, attributes.width, attributes.height);
    std::fflush(stdout);
    announced = true;
  }
}
