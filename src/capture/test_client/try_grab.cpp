// Test client: tries a passive grab of one key chord on the root window, as another application
// would, and prints "free" when the grab succeeds or "taken" when some client already holds it.
//   fw_try_grab KEYSYM [control] [shift] [alt] [super]
// Exit status 0 either way; 2 for bad arguments or no display.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>

#include <cstdio>
#include <cstring>

namespace {

bool g_refused = false;

int on_error(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) g_refused = true;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fw_try_grab KEYSYM [control] [shift] [alt] [super]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "fw_try_grab: no display\n");
    return 2;
  }
  const KeySym keysym = XStringToKeysym(argv[1]);
  const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
  if (code == 0) {
    std::fprintf(stderr, "fw_try_grab: unknown key %s\n", argv[1]);
    return 2;
  }
  unsigned modifiers = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "control") == 0) modifiers |= ControlMask;
    else if (std::strcmp(argv[i], "shift") == 0) modifiers |= ShiftMask;
    else if (std::strcmp(argv[i], "alt") == 0) modifiers |= Mod1Mask;
    else if (std::strcmp(argv[i], "super") == 0) modifiers |= Mod4Mask;
  }
  XSetErrorHandler(on_error);
  XGrabKey(display, code, modifiers, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  std::puts(g_refused ? "taken" : "free");
  XCloseDisplay(display);
  return 0;
}
