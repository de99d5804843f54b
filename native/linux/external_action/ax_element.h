// The Accessibility model the walks of the external-action group work on: one element of another
// application's tree, read with the platform's attribute names (AXButton, AXTitle, AXPress, …), and
// the tree that makes application elements. Two implementations: AT-SPI (atspi_tree.h) and the
// scripted tree of the unit tests. Elements are used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fw::native::ax {

using Status = std::int32_t;
// Accessibility errors, passed through as native statuses.
inline constexpr Status kFailure = -25200;
inline constexpr Status kIllegalArgument = -25201;
inline constexpr Status kInvalidElement = -25202;
inline constexpr Status kCannotComplete = -25204;  // a messaging time-out or a bus error
inline constexpr Status kAttributeUnsupported = -25205;
inline constexpr Status kActionUnsupported = -25206;
inline constexpr Status kNoValue = -25212;

template <class T>
using Read = std::expected<T, Status>;

// Global display points, origin at the top left of the root window.
struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
  // Half-open, as a rectangle holds a point on the platform: [x, x + width) × [y, y + height).
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

class Element;
using ElementPtr = std::shared_ptr<Element>;

enum class TextAttribute { title, description, value, role_description };

class Element {
 public:
  virtual ~Element() = default;

  // The messaging time-out of this element's later calls, in seconds; a new element has the
  // platform's default.
  virtual void set_timeout(double seconds) = 0;

  // AXRole; an error when it cannot be read.
  virtual Read<std::string> role() = 0;
  // AXSubrole; none when the element has none.
  virtual Read<std::optional<std::string>> subrole() = 0;
  // A string attribute; none when it is absent or not a string.
  virtual Read<std::optional<std::string>> text(TextAttribute attribute) = 0;
  // AXEnabled; none when absent.
  virtual Read<std::optional<bool>> enabled() = 0;
  virtual Read<bool> modal() = 0;
  // Whether the element has the keyboard focus.
  virtual Read<bool> focused() = 0;
  // AXPosition and AXSize; none when either is missing.
  virtual Read<std::optional<Frame>> frame() = 0;
  virtual Read<std::vector<ElementPtr>> children() = 0;
  // AXParent; null when the element has none.
  virtual Read<ElementPtr> parent() = 0;
  // The advertised action names in the element's order.
  virtual Read<std::vector<std::string>> actions() = 0;
  // The process the element belongs to.
  virtual Read<std::int32_t> pid() = 0;
  // Performs an advertised action by its name: its result, kActionUnsupported without it.
  virtual Status perform(const std::string& action) = 0;
  // Sets AXFocused to true.
  virtual Status set_focus() = 0;

  // Of an application element: AXWindows.
  virtual Read<std::vector<ElementPtr>> windows() = 0;
  // Of an application element: the deepest element under the point (screen points); kNoValue
  // when none of the application's windows holds it.
  virtual Read<ElementPtr> element_at(float x, float y) = 0;
};

class Tree {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Tree() = default;

  // The Accessibility trust test.
  virtual bool trusted() = 0;
  // The application element of `pid`; null when there is none.
  virtual ElementPtr application(std::int32_t pid) = 0;
  virtual Clock::time_point now() = 0;
  // The deadline of the walk under way (none: no deadline): no call waits beyond it, and a call
  // made after it fails at once with kCannotComplete.
  virtual void set_deadline(std::optional<Clock::time_point> deadline) = 0;
};

}  // namespace fw::native::ax
