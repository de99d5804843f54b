// The exported Accessibility operations: each runs its walk on the AT-SPI thread and waits.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "external_action/atspi_tree.h"
#include "external_action/ax_walks.h"
#include "framewell_external_action.h"

namespace {

using fw::native::ax::Status;
using fw::native::ax::Tree;

// The walk's answer, or `failed` when it could not run to its end.
template <class Answer, class Walk>
Answer on_atspi_thread(Answer failed, Walk walk) {
  // Starts as `failed`, so a walk that never runs needs no separate check. The walk writes to this
  // local by reference, which is why the call below must not return while the walk can still run.
  Answer answer = failed;
  fw::native::ax::run_on_atspi_thread([&](Tree& tree) { answer = walk(tree); });
  return answer;
}

constexpr Status kFailed = fw::native::ax::kFailure;
// Typed as the optional itself, so that `Answer` is deduced as the walks' return type rather than
// as `nullopt_t`.
const std::optional<std::string> kNone;

// A copy from the C allocator; null when it cannot be had.
char* c_string(const std::optional<std::string>& text) {
  // No text gives null, while an empty text gives a one-byte allocation holding just the
  // terminator, so callers can tell the two apart.
  if (!text) return nullptr;
  char* out = static_cast<char*>(std::malloc(text->size() + 1));
  if (out == nullptr) return nullptr;
  // The extra byte copies the terminator: "abc" takes 4 bytes.
  std::memcpy(out, text->c_str(), text->size() + 1);
  return out;
}

}  // namespace

extern "C" int32_t framewell_external_action_ax_press(int32_t pid, double x, double y) {
  return on_atspi_thread(kFailed, [&](Tree& tree) { return fw::native::ax::press(tree, pid, x, y); });
}

extern "C" int32_t framewell_external_action_ax_focus(int32_t pid, double x, double y) {
  return on_atspi_thread(kFailed, [&](Tree& tree) { return fw::native::ax::focus(tree, pid, x, y); });
}

// The name travels as pointer and length without a copy; the caller's buffer is read on the other
// thread and has to stay valid until this returns.
extern "C" int32_t framewell_external_action_ax_perform(int32_t pid, const char* name, uint32_t name_length, double x,
                                                        double y) {
  return on_atspi_thread(kFailed,
                         [&](Tree& tree) { return fw::native::ax::perform(tree, pid, name, name_length, x, y); });
}

extern "C" int32_t framewell_external_action_ax_press_exact_option(int32_t pid, const char* label,
                                                                   uint32_t label_length, double x, double y) {
  return on_atspi_thread(
      kFailed, [&](Tree& tree) { return fw::native::ax::press_exact_option(tree, pid, label, label_length, x, y); });
}

extern "C" int32_t framewell_external_action_ax_focused_frame(int32_t pid, double* rect) {
  return on_atspi_thread(kFailed, [&](Tree& tree) { return fw::native::ax::focused_frame(tree, pid, rect); });
}

// The string is built on the calling thread once the walk is over. The caller owns it and returns
// it through `framewell_external_action_free_string`; null covers both a failed walk and one
// without an answer.
extern "C" char* framewell_external_action_copy_window_controls(int32_t pid, double x, double y, double width,
                                                                double height) {
  return c_string(on_atspi_thread(
      kNone, [&](Tree& tree) { return fw::native::ax::window_controls(tree, pid, x, y, width, height); }));
}

extern "C" char* framewell_external_action_copy_blocking_alert(int32_t pid) {
  return c_string(on_atspi_thread(kNone, [&](Tree& tree) { return fw::native::ax::blocking_alert(tree, pid); }));
}

// Pairs with the `malloc` in `c_string`; null is accepted and does nothing.
extern "C" void framewell_external_action_free_string(char* text) { std::free(text); }
