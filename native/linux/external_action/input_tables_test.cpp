// The pure tables of input posting: key codes, flags, text and wheel notches.
#include "external_action/input_tables.h"

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include <atomic>
#include <limits>
#include <thread>

#include "common/virtual_keys.h"

namespace fw::native::external_action {
namespace {

// Walks the expected pairs in both directions, so a wrong entry shows up whether it is used for
// posting or for recording.
TEST(KeyTable, EveryChordKeyAndModifierHasItsKeysym) {
  const std::vector<std::pair<std::uint16_t, unsigned long>> keys = {
      {0, XK_a},   {1, XK_s},   {2, XK_d},   {3, XK_f},   {4, XK_h},   {5, XK_g},   {6, XK_z},   {7, XK_x},
      {8, XK_c},   {9, XK_v},   {11, XK_b},  {12, XK_q},  {13, XK_w},  {14, XK_e},  {15, XK_r},  {16, XK_y},
      {17, XK_t},  {31, XK_o},  {32, XK_u},  {34, XK_i},  {35, XK_p},  {37, XK_l},  {38, XK_j},  {40, XK_k},
      {45, XK_n},  {46, XK_m},  {18, XK_1},  {19, XK_2},  {20, XK_3},  {21, XK_4},  {23, XK_5},  {22, XK_6},
      {26, XK_7},  {28, XK_8},  {25, XK_9},  {29, XK_0},  {24, XK_equal}, {27, XK_minus}, {30, XK_bracketright},
      {33, XK_bracketleft}, {39, XK_apostrophe}, {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma},
      {44, XK_slash}, {47, XK_period}, {50, XK_grave}, {36, XK_Return}, {48, XK_Tab}, {49, XK_space},
      {51, XK_BackSpace}, {53, XK_Escape}, {123, XK_Left}, {124, XK_Right}, {125, XK_Down}, {126, XK_Up},
      {55, XK_Super_L}, {56, XK_Shift_L}, {58, XK_Alt_L}, {59, XK_Control_L},
      {54, XK_Super_R}, {60, XK_Shift_R}, {61, XK_Alt_R}, {62, XK_Control_R},
  };
  for (const auto& [code, keysym] : keys) {
    EXPECT_EQ(keysym_for_key_code(code), keysym) << code;
    // The same table read the other way, as the key recorder does.
    EXPECT_EQ(virtual_keys::virtual_key_for_keysym(keysym), code) << code;
  }
  // XK_K is a different keysym from XK_k, which the list above pairs with code 40. The reverse
  // lookup has to bring both to the same key.
  EXPECT_EQ(virtual_keys::virtual_key_for_keysym(XK_K), 40) << "a capital names its key";
  // 10 and 52 lie among the valid codes yet have no key, while 128 and 200 lie beyond the range
  // check_post accepts. Each must answer none and not some neighbouring key.
  for (std::uint16_t none : {10, 52, 127, 128, 200}) EXPECT_EQ(keysym_for_key_code(none), std::nullopt) << none;
}

// Compares each entry with the whole table, itself included, so a unique value counts exactly 1
// and a duplicate counts 2. A repeated keysym would make the reverse lookup ambiguous, a repeated
// code the forward one.
TEST(KeyTable, KeyCodesAreUniqueInTheTable) {
  for (const auto& a : virtual_keys::kTable) {
    int codes = 0, keysyms = 0;
    for (const auto& b : virtual_keys::kTable) {
      codes += a.code == b.code;
      keysyms += a.keysym == b.keysym;
    }
    EXPECT_EQ(codes, 1) << a.code;
    EXPECT_EQ(keysyms, 1) << a.keysym;
  }
}

TEST(Flags, BecomeTheModifierState) {
  EXPECT_EQ(state_for_flags(0), 0u);
  EXPECT_EQ(state_for_flags(0x20000), static_cast<unsigned>(ShiftMask));
  EXPECT_EQ(state_for_flags(0x40000), static_cast<unsigned>(ControlMask));
  EXPECT_EQ(state_for_flags(0x80000), static_cast<unsigned>(Mod1Mask));
  EXPECT_EQ(state_for_flags(0x100000), static_cast<unsigned>(Mod4Mask));
  // 0x1E0000 is the sum of the four known flags. 0x1 and 0x800000 belong to no modifier and must
  // vanish without disturbing the mask.
  EXPECT_EQ(state_for_flags(0x1E0000 | 0x1 | 0x800000), static_cast<unsigned>(ShiftMask | ControlMask | Mod1Mask | Mod4Mask));
  std::vector<unsigned long> order;
  for (const auto& m : flag_modifiers()) order.push_back(m.keysym);
  // Vector equality pins the order as well as the contents, so rearranging the table for tidiness
  // fails here.
  EXPECT_EQ(order, (std::vector<unsigned long>{XK_Super_L, XK_Shift_L, XK_Alt_L, XK_Control_L}));
}

TEST(TextKeysyms, EachCodePointIsOneKeysym) {
  struct Case {
    std::vector<std::uint16_t> units;
    std::optional<std::vector<unsigned long>> keysyms;
  };
  // The DBFF DFFF case is the top of Unicode: 0x10000 + (0x3FF << 10) + 0x3FF = 0x10FFFF, and
  // adding 0x01000000 gives 0x0110FFFF. In the mixed case the valid 'a' before the lone surrogate
  // must not survive as partial output.
  const std::vector<Case> cases = {
      {{'a', 'Z', ' '}, std::vector<unsigned long>{'a', 'Z', ' '}},
      {{0x00E9, 0x00FF}, std::vector<unsigned long>{0xE9, 0xFF}},                  // Latin-1 is itself
      {{0x0100, 0x20AC}, std::vector<unsigned long>{0x01000100, 0x010020AC}},      // beyond: Unicode keysyms
      {{0xD83D, 0xDE00}, std::vector<unsigned long>{0x0101F600}},                  // one astral character
      {{0xDBFF, 0xDFFF}, std::vector<unsigned long>{0x0110FFFF}},
      {{0xD83D}, std::nullopt},                                                    // lone high
      {{0xDE00, 0xD83D}, std::nullopt},                                            // reversed pair
      {{'a', 0xD83D, 'b'}, std::nullopt},
      {{0xDC00}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keysyms_for_utf16(c.units), c.keysyms);
}

// Each argument set is checked twice, without trust and with it. Several sets carry two faults at
// once, because only those can show which check comes first.
TEST(PostChecks, TrustFirstThenArgumentsThenTheButton) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::uint16_t text[9] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
  // A default span has a null data pointer, whereas std::span(text, 0) has a valid pointer and no
  // units. Both answer -101, but through different conditions.
  const std::span<const std::uint16_t> none;
  struct Case {
    const char* what;
    PostArguments arguments;
    std::int32_t trusted;  // the answer with trust; without it every case answers -100
  };
  // "NaN with button 2" is wrong in two ways and must answer -101, since the arguments are judged
  // before the button. The session cases leave out pid, which skips its check instead of failing
  // it.
  const std::vector<Case> cases = {
      {"a click", {.pid = 10, .button = 0, .point = {{1, 2}}}, 0},
      {"a right click at negative points", {.pid = 10, .button = 1, .point = {{-1e9, 3}}}, 0},
      {"NaN with button 2", {.pid = 10, .button = 2, .point = {{nan, 2}}}, -101},
      {"infinite y with button 2", {.pid = 10, .button = 2, .point = {{1, -inf}}}, -101},
      {"pid 0 with button 2", {.pid = 0, .button = 2, .point = {{1, 2}}}, -101},
      {"button 2", {.pid = 10, .button = 2, .point = {{1, 2}}}, -102},
      {"button -1", {.pid = 10, .button = -1, .point = {{1, 2}}}, -102},
      {"session button 2", {.button = 2, .point = {{1, 2}}}, -102},
      {"session move NaN", {.point = {{nan, nan}}}, -101},
      {"text of 1 unit", {.pid = 3, .units = std::span(text, 1)}, 0},
      {"text of 8 units", {.pid = 3, .units = std::span(text, 8)}, 0},
      {"text of 9 units", {.pid = 3, .units = std::span(text, 9)}, -101},
      {"text of 0 units", {.pid = 3, .units = std::span(text, 0)}, -101},
      {"text without its pointer", {.pid = 3, .units = none}, -101},
      {"text to pid -4", {.pid = -4, .units = std::span(text, 2)}, -101},
      {"session text of 9 units", {.units = std::span(text, 9)}, -101},
      {"key 127", {.pid = 3, .key_code = 127}, 0},
      {"key 128", {.pid = 3, .key_code = 128}, -101},
      {"key 0 to pid 0", {.pid = 0, .key_code = 0}, -101},
      {"session key 128", {.key_code = 128}, -101},
      {"session key 65535", {.key_code = 65535}, -101},
      {"a scroll of nothing", {.pid = 3, .point = {{0, 0}}}, 0},
  };
  for (const Case& c : cases) {
    // Even the sets that are valid with trust must answer -100 here, so no argument can be probed
    // without trust.
    EXPECT_EQ(check_post(false, c.arguments), -100) << c.what;
    EXPECT_EQ(check_post(true, c.arguments), c.trusted) << c.what;
  }
}

// The calls form one running sequence on a single accumulator. Each expectation depends on the
// remainders left by the calls before it, so lines cannot be reordered or removed alone.
TEST(Notches, CarryTheRemainderPerProcessAndAxis) {
  NotchAccumulator notches;
  // Takes the horizontal delta first but answers the vertical pair first, as
  // NotchAccumulator::take does. The result reads vertical button and count, then horizontal
  // button and count.
  auto take = [&](std::int32_t pid, std::int32_t h, std::int32_t v) {
    const auto [vertical, horizontal] = notches.take(pid, h, v);
    return std::vector<int>{static_cast<int>(vertical.button), vertical.count, static_cast<int>(horizontal.button),
                            horizontal.count};
  };
  EXPECT_EQ(take(1, 0, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(take(1, 0, 39), (std::vector<int>{0, 0, 0, 0}));
  // The 39 pixels kept from the last call plus 1 make exactly one notch and leave 0.
  EXPECT_EQ(take(1, 0, 1), (std::vector<int>{4, 1, 0, 0}));
  EXPECT_EQ(take(1, 0, 125), (std::vector<int>{4, 3, 0, 0}));   // 5 left
  EXPECT_EQ(take(2, 0, 35), (std::vector<int>{0, 0, 0, 0}));    // another process keeps its own
  // 5 + 35 = 40 for process 1. Had the 35 of process 2 gone into the same remainder, the sum would
  // be 75 and leave 35 behind.
  EXPECT_EQ(take(1, 0, 35), (std::vector<int>{4, 1, 0, 0}));
  EXPECT_EQ(take(1, 0, -41), (std::vector<int>{5, 1, 0, 0}));   // −1 left
  // -1 - 39 = -40 completes a second notch down and leaves the vertical axis at 0.
  EXPECT_EQ(take(1, 0, -39), (std::vector<int>{5, 1, 0, 0}));
  EXPECT_EQ(take(1, 80, 0), (std::vector<int>{0, 0, 6, 2}));
  EXPECT_EQ(take(1, -30, 0), (std::vector<int>{0, 0, 0, 0}));   // −30 left
  EXPECT_EQ(take(1, -10, 0), (std::vector<int>{0, 0, 7, 1}));
  // Both axes move in one call: 50 gives one notch right and keeps 10, -50 gives one notch down
  // and keeps -10.
  EXPECT_EQ(take(1, 50, -50), (std::vector<int>{5, 1, 6, 1}));
  EXPECT_EQ(take(1, -10, 10), (std::vector<int>{0, 0, 0, 0})) << "the two remainders of 10 are spent";
  // Process 2 still holds its 35 from several calls ago, and 5 more complete the notch.
  EXPECT_EQ(take(2, 0, 5), (std::vector<int>{4, 1, 0, 0}));
  // Absurd deltas are cut at the most notches of one call, with nothing carried over.
  EXPECT_EQ(take(3, 0x7FFFFFFF, -0x7FFFFFFF - 1), (std::vector<int>{5, 1000, 6, 1000}));
  // Were the excess over 1000 notches carried over, this small upward scroll would still post
  // notches down.
  EXPECT_EQ(take(3, 0, 39), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(take(4, 0, 40 * 1000 + 39), (std::vector<int>{4, 1000, 0, 0})) << "the most is still exact";
  // 40 039 pixels are exactly 1000 notches with 39 over. That is not above the limit, so the 39 is
  // kept and one more pixel completes a notch.
  EXPECT_EQ(take(4, 0, 1), (std::vector<int>{4, 1, 0, 0}));
}

// Four threads send 1000 scrolls of 10 pixels each to the same process and axis, and 40 000 / 40 =
// 1000 whatever the interleaving. An update lost between reading and writing the remainder would
// lower the total.
TEST(Notches, AreSafeFromSeveralThreads) {
  NotchAccumulator notches;
  std::atomic<int> total{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) total += notches.take(7, 0, 10).first.count;
    });
  }
  // The threads hold references to the locals above, so they must end before the total is read and
  // before the locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(total.load(), 1000);  // 40 000 pixels
}

}  // namespace
}  // namespace fw::native::external_action
