// What the pointer and key poller reads of the input system, behind one seam: the pointer with its
// buttons and modifiers, the key states by virtual key code, the software-cursor windows, and the
// process-wide ring of button events with exact times that the event tap fills. The X11 port
// (x11_input_port.h) is the real one; tests drive the poller with a table-fed fake.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "recording/recording_status.h"

namespace fw::recording {

// One entry of the event-tap ring. x, y: global points, top-left origin; timestamp: CLOCK_MONOTONIC
// ns of the event, 0 when unknown.
struct MouseEventSample {
  double x = 0, y = 0;
  bool is_mouse_down = false;
  std::uint64_t timestamp = 0;
};

inline constexpr std::size_t kMouseEventRingCapacity = 4096;

// Process-wide, across recordings; the oldest entry goes when a new one finds the ring full.
class MouseEventRing {
 public:
  void record(const MouseEventSample& sample);
  // Replaces the ring with an empty one and answers what it held, oldest first.
  std::vector<MouseEventSample> take();

 private:
  std::mutex mutex_;
  std::vector<MouseEventSample> entries_;
};
MouseEventRing& mouse_event_ring();

// Set once the event-tap thread has been started (cleared when installing the tap fails).
inline std::atomic<bool> EVENT_TAP_STARTED{false};

struct PointerReading {
  double x = 0, y = 0;         // global points, top-left origin
  std::uint64_t buttons = 0;   // left 1, right 2, other 4
  std::uint32_t modifiers = 0; // bit 0 shift, bit 1 control, bit 2 option (Alt), bit 3 command (Super)
};

struct SoftwareCursorRect {
  std::uint32_t window_number = 0;
  double x = 0, y = 0, width = 0, height = 0;
};

using KeyStates = std::array<bool, 128>;

class InputPort {
 public:
  virtual ~InputPort() = default;
  // None when the pointer cannot be read (the system failed the query); the poller then ends.
  virtual std::optional<PointerReading> pointer() = 0;
  // One read of the whole keyboard, by virtual key code.
  virtual KeyStates keys() = 0;
  // At most `capacity` software-cursor windows, front to back.
  virtual std::vector<SoftwareCursorRect> software_cursor_windows(std::size_t capacity) = 0;
  // Whether listening to button events is allowed (the event tap can be installed).
  virtual bool can_listen() = 0;
  // Starts the event-tap thread; false when it cannot be started.
  virtual bool start_event_tap() = 0;
  // take_mouse_event_ring and the tap's running flag.
  virtual std::vector<MouseEventSample> take_ring() = 0;
  virtual bool tap_running() = 0;
};

// The key label of a virtual key code ("A" for 0, "↩" for 36), none where the keyboard has none.
std::optional<const char*> key_label(std::uint16_t key_code);
// Virtual key code of an X keysym, none for keys without one.
std::optional<std::uint16_t> virtual_key_for_keysym(unsigned long keysym);

}  // namespace fw::recording
