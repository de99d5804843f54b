// The pure parts of input posting: key codes and text to keysyms, flags to X modifier state, and the
// wheel-notch accumulator. No X connection; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace fw::native::external_action {

inline constexpr std::uint64_t kFlagShift = 0x20000;
inline constexpr std::uint64_t kFlagControl = 0x40000;
inline constexpr std::uint64_t kFlagOption = 0x80000;
inline constexpr std::uint64_t kFlagCommand = 0x100000;

// One modifier of the flags: its flag bit, its X state mask and the keysym of its left-hand key.
struct FlagModifier {
  std::uint64_t flag;
  unsigned int state_mask;
  unsigned long keysym;
};
// In the order the keys are pressed: command, shift, option, control.
std::span<const FlagModifier> flag_modifiers();

// The X key-event state of the flags (Shift, Control, Mod1, Mod4).
unsigned int state_for_flags(std::uint64_t flags);

// The keysym a virtual key code posts; none for a code without a key.
std::optional<unsigned long> keysym_for_key_code(std::uint16_t key_code);
// Whether the keysym is one of the modifier keys (Shift, Control, Alt, Super, both hands).
bool is_modifier_keysym(unsigned long keysym);

// The keysym of each code point of UTF-16 text (a code point up to U+00FF is its own keysym, any
// other 0x01000000 + the code point); none when the text holds a lone surrogate.
std::optional<std::vector<unsigned long>> keysyms_for_utf16(std::span<const std::uint16_t> units);

// The checks every posting call makes before it touches the X server, in their order: trust (-100),
// then the arguments (-101: a pid below 1 where one is taken, a coordinate not finite, a missing or
// out-of-range text, a key code above 127), then the button (-102). Answers 0 when all pass.
// A absent optional is an argument the call does not take.
struct PostArguments {
  std::optional<std::int32_t> pid;
  std::optional<std::int32_t> button;
  std::optional<std::pair<double, double>> point;
  std::optional<std::span<const std::uint16_t>> units;  // data() null: the pointer is missing
  std::optional<std::uint16_t> key_code;
};
std::int32_t check_post(bool trusted, const PostArguments& arguments);

// The X wheel buttons for pixel deltas: one notch per 40 pixels, the remainder kept per process and
// axis for the next call. One call posts at most kMaxNotches per axis (40 000 px, far beyond any wheel
// gesture): a larger delta is cut there and leaves no remainder, so that no absurd delta floods the
// display server with millions of events. Thread-safe.
class NotchAccumulator {
 public:
  static constexpr int kPixelsPerNotch = 40;
  static constexpr int kMaxNotches = 1000;
  struct Notches {
    unsigned int button = 0;  // 4 up, 5 down, 6 right (+), 7 left (−); 0 when count is 0
    int count = 0;
  };
  // The vertical and the horizontal notches of one scroll of `pid`.
  std::pair<Notches, Notches> take(std::int32_t pid, std::int32_t horizontal, std::int32_t vertical);

 private:
  std::mutex mutex_;
  std::map<std::pair<std::int32_t, int>, std::int64_t> remainders_;  // (pid, axis 0 vertical / 1 horizontal)
};

}  // namespace fw::native::external_action
