/*
 * Translates posting arguments into X terms and turns down bad ones. Modifier flags go through a
 * single table, which the state mask is built from as well, so the keys and the mask cannot
 * disagree. Key codes are looked up in the shared virtual key table, and text is decoded from
 * UTF-16 one code point at a time. Only NotchAccumulator keeps state between calls, behind its
 * mutex.
 */
#include "external_action/input_tables.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <cmath>

#include "common/virtual_keys.h"

namespace fw::native::external_action {

std::span<const FlagModifier> flag_modifiers() {
  // Static storage keeps the returned span valid after the call.
  static constexpr FlagModifier modifiers[] = {
      {kFlagCommand, Mod4Mask, XK_Super_L},
      {kFlagShift, ShiftMask, XK_Shift_L},
      {kFlagOption, Mod1Mask, XK_Alt_L},
      {kFlagControl, ControlMask, XK_Control_L},
  };
  return modifiers;
}

unsigned int state_for_flags(std::uint64_t flags) {
  unsigned int state = 0;
  for (const FlagModifier& m : flag_modifiers()) {
    if (flags & m.flag) state |= m.state_mask;
  }
  return state;
}

std::optional<unsigned long> keysym_for_key_code(std::uint16_t key_code) {
  return virtual_keys::keysym_for_virtual_key(key_code);
}

bool is_modifier_keysym(unsigned long keysym) {
  switch (keysym) {
    case XK_Shift_L: case XK_Shift_R: case XK_Control_L: case XK_Control_R: case XK_Alt_L: case XK_Alt_R:
    case XK_Super_L: case XK_Super_R: case XK_Meta_L: case XK_Meta_R:
      return true;
    default:
      return false;
  }
}

std::optional<std::vector<unsigned long>> keysyms_for_utf16(std::span<const std::uint16_t> units) {
  std::vector<unsigned long> keysyms;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t code_point = units[i];
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++i consumes the low half,
      // which the loop would otherwise reject as a lone surrogate.
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
      return std::nullopt;
    }
    keysyms.push_back(code_point <= 0xFF ? code_point : 0x01000000ul + code_point);
  }
  return keysyms;
}

std::int32_t check_post(bool trusted, const PostArguments& a) {
  if (!trusted) return -100;
  if (a.pid && *a.pid < 1) return -101;
  if (a.point && !(std::isfinite(a.point->first) && std::isfinite(a.point->second))) return -101;
  // The limit of 8 counts UTF-16 units, not characters: four surrogate pairs fill it.
  if (a.units && (a.units->data() == nullptr || a.units->empty() || a.units->size() > 8)) return -101;
  if (a.key_code && *a.key_code > 127) return -101;
  if (a.button && *a.button != 0 && *a.button != 1) return -102;
  return 0;
}

std::pair<NotchAccumulator::Notches, NotchAccumulator::Notches> NotchAccumulator::take(std::int32_t pid,
                                                                                       std::int32_t horizontal,
                                                                                       std::int32_t vertical) {
  std::lock_guard lock(mutex_);
  const auto axis = [&](int which, std::int32_t delta, unsigned int positive, unsigned int negative) {
    Notches notches;
    if (delta == 0) return notches;
    std::int64_t& remainder = remainders_[{pid, which}];
    // Summed in 64 bits, since a remainder plus a delta near the 32-bit limit would overflow an
    // int32.
    const std::int64_t total = remainder + delta;
    // With nothing carried, -41 gives count -1 and leaves -1, so a further -39 completes the next
    // notch.
    std::int64_t count = total / kPixelsPerNotch;  // towards zero: the remainder keeps the sign
    remainder = total - count * kPixelsPerNotch;
    if (count > kMaxNotches || count < -kMaxNotches) {
      count = count > 0 ? kMaxNotches : -kMaxNotches;
      // Keeping the rest would be harmless in size but would let a cut scroll leak into the next
      // one.
      remainder = 0;
    }
    if (count != 0) {
      notches.button = count > 0 ? positive : negative;
      notches.count = static_cast<int>(count > 0 ? count : -count);
    }
    return notches;
  };
  Notches v = axis(0, vertical, 4, 5);
  Notches h = axis(1, horizontal, 6, 7);
  return {v, h};
}

}  // namespace fw::native::external_action
