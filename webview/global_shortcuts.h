// System-wide shortcuts on X11: passive key grabs on the root window through GDK's own X
// connection, with the Caps Lock and Num Lock variants of each chord. Main thread only.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace webview {

class GlobalShortcuts {
 public:
  // `on_key` gets the chord's text as registered, its owner and whether it was pressed or released.
  using Handler = std::function<void(const std::string& chord, const std::string& owner, bool pressed)>;

  explicit GlobalShortcuts(Handler on_key);
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // All or none: an unparsable chord, one registered already, or one another client holds fails
  // the whole call with a text that names the chord.
  std::expected<void, std::string> add(const std::vector<std::string>& chords, const std::string& owner);
  // Chords not registered are passed over.
  void remove(const std::vector<std::string>& chords);
  bool has(const std::string& chord) const { return grabs_.contains(chord); }

  // GDK's event filter (GdkXEvent*, GdkEvent*, this): a GdkFilterReturn.
  static int filter(void* xevent, void* event, void* self);

  struct Grab {
    int keycode = 0;
    unsigned modifiers = 0;  // X modifier mask without Lock and Num Lock
    std::string owner;
  };

 private:
  void ungrab(const Grab& grab);

  Handler on_key_;
  void* display_ = nullptr;  // Display* of GDK's connection; null without an X11 display
  unsigned long root_ = 0;
  unsigned num_lock_ = 0;  // the modifier bit Num Lock sits on
  std::map<std::string, Grab> grabs_;
  std::string held_;  // the chord pressed and not yet released
};

}  // namespace webview
