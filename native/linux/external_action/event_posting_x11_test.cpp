// Input posting against real X clients: fw_paint_window (built beside the tests) logs every event
// its windows receive, so each case checks what a client really got. Needs the rig's X server with
// openbox and the accessibility bus of its D-Bus session.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capture/test_client/painted_window.h"
#include "framewell_external_action.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Upper limit for the polling loops below; each ends as soon as its condition holds, so a quick
// machine does not wait this long.
constexpr auto kPatience = std::chrono::seconds(20);  // a bound for a loaded machine, not a timing check


// One fw_paint_window client with --log-input; its stdout is read as it comes.
using fw::test_client::Painted;

// Cuts an event down to the named fields so that it can be compared whole. A field the event lacks
// comes out as null, which shows up as a mismatch instead of an exception.
json::object_t keys_of(const json& event, std::initializer_list<const char*> names) {
  json::object_t out;
  for (const char* name : names) out[name] = event.value(name, json());
  return out;
}

// The event must be a JSON object, because value() throws on null; an object without the field
// reads as "" and matches none of the types asked for here.
bool is(const json& e, const char* type) { return e.value("event", "") == type; }

class EventPosting : public ::testing::Test {
 protected:
  // Clears a denial left by the environment or by a test that stopped early. Without trust the
  // posting calls answer -100, and the tests would fail for a reason unrelated to what they check.
  // A fatal failure here also keeps gtest from running the test body.
  void SetUp() override {
    ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
    ASSERT_EQ(framewell_external_action_is_trusted(), 1) << "the rig's accessibility bus does not answer";
  }
};

// Pins the order of the checks, since a call can be wrong in several ways at once and the status
// tells which check came first. The same table runs with accessibility denied and then granted.
TEST_F(EventPosting, ChecksRunInTheirOrder) {
  const double nan = std::nan("");
  const uint16_t a[] = {'a'};
  const uint16_t nine[9] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
  // A high surrogate at the very end, with no low one after it to complete the pair.
  const uint16_t lone[] = {'a', 0xD800};
  // Both halves are present but in the wrong order, so the first unit already has nothing to join.
  const uint16_t low_first[] = {0xDC00, 0xD800};
  // A live pid lets a call pass the pid check and fail at the window lookup, so nothing reaches a
  // real client.
  const int32_t windowless = ::getpid();  // this test process has no window
  struct Case {
    const char* what;
    // Deferred, so that one entry can be called under both permission states.
    std::function<int32_t()> call;
    int32_t untrusted, trusted;
  };
  // Read the rows against each other: NaN with button 2 gives -101, so coordinates are checked
  // before the button; button 2 alone gives -102 rather than -104, so the button comes before the
  // window lookup. Key 127 gives -110 and key 128 gives -101, which puts the end of the code range
  // at 127. A scroll of nothing answers 0 even without a window.
  const std::vector<Case> cases = {
      {"mouse NaN with button 2", [&] { return framewell_external_action_post_mouse(windowless, 2, 1, 1, nan, 0); }, -100, -101},
      {"mouse button 2", [&] { return framewell_external_action_post_mouse(windowless, 2, 1, 1, 1, 1); }, -100, -102},
      {"mouse pid 0", [&] { return framewell_external_action_post_mouse(0, 0, 1, 1, 1, 1); }, -100, -101},
      {"mouse to a windowless pid", [&] { return framewell_external_action_post_mouse(windowless, 0, 1, 1, 1, 1); }, -100, -104},
      {"drag infinite", [&] { return framewell_external_action_post_mouse_dragged(windowless, 0, INFINITY, 1); }, -100, -101},
      {"drag button 5", [&] { return framewell_external_action_post_mouse_dragged(windowless, 5, 1, 1); }, -100, -102},
      {"unicode null", [&] { return framewell_external_action_post_unicode(windowless, nullptr, 1); }, -100, -101},
      {"unicode 0 units", [&] { return framewell_external_action_post_unicode(windowless, a, 0); }, -100, -101},
      {"unicode 9 units", [&] { return framewell_external_action_post_unicode(windowless, nine, 9); }, -100, -101},
      {"unicode lone high surrogate", [&] { return framewell_external_action_post_unicode(windowless, lone, 2); }, -100, -101},
      {"unicode lone low surrogate", [&] { return framewell_external_action_post_unicode(windowless, low_first, 2); }, -100, -101},
      {"unicode to a windowless pid", [&] { return framewell_external_action_post_unicode(windowless, a, 1); }, -100, -104},
      {"key 128", [&] { return framewell_external_action_post_key(windowless, 128, 0, 1); }, -100, -101},
      {"key 127 has no keysym", [&] { return framewell_external_action_post_key(windowless, 127, 0, 1); }, -100, -110},
      {"key 52 has no keysym", [&] { return framewell_external_action_post_key(windowless, 52, 0, 1); }, -100, -110},
      {"key pid 0", [&] { return framewell_external_action_post_key(0, 0, 0, 1); }, -100, -101},
      {"key to a windowless pid", [&] { return framewell_external_action_post_key(windowless, 0, 0, 1); }, -100, -104},
      {"scroll NaN", [&] { return framewell_external_action_post_scroll(windowless, 0, 40, 1, nan); }, -100, -101},
      {"scroll to a windowless pid", [&] { return framewell_external_action_post_scroll(windowless, 0, 40, 1, 1); }, -100, -104},
      {"scroll of nothing", [&] { return framewell_external_action_post_scroll(windowless, 0, 0, 1, 1); }, -100, 0},
      {"session mouse NaN button 2", [&] { return framewell_external_action_session_mouse(2, 1, 1, nan, 1); }, -100, -101},
      {"session mouse button 2", [&] { return framewell_external_action_session_mouse(2, 1, 1, 1, 1); }, -100, -102},
      {"session drag button 2", [&] { return framewell_external_action_session_mouse_dragged(2, 1, 1); }, -100, -102},
      {"session move NaN", [&] { return framewell_external_action_session_mouse_moved(nan, 1); }, -100, -101},
      {"session key 128", [&] { return framewell_external_action_session_key(128, 0, 1); }, -100, -101},
      {"session unicode 9 units", [&] { return framewell_external_action_session_unicode(nine, 9); }, -100, -101},
      {"session unicode null", [&] { return framewell_external_action_session_unicode(nullptr, 1); }, -100, -101},
      {"activate pid 0", [&] { return framewell_driven_take_activate_app(0); }, -101, -101},
      {"activate a windowless pid", [&] { return framewell_driven_take_activate_app(windowless); }, -111, -111},
      {"cursor without pointers", [&] { return framewell_external_action_cursor_position(nullptr, nullptr); }, -101, -101},
  };
  ::setenv("FRAMEWELL_DENY_PERMISSIONS", "camera, accessibility", 1);
  // The variable has to be read anew on each query: the answer turns to 0 here and back to 1 below
  // within one process. The list also has a space after its comma, which must not hide the second
  // name.
  EXPECT_EQ(framewell_external_action_is_trusted(), 0);
  // Non-fatal checks, so one wrong status does not hide the rows after it.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.untrusted) << "untrusted: " << c.what;
  double x = -1, y = -1;
  EXPECT_EQ(framewell_external_action_cursor_position(&x, &y), 0) << "the cursor needs no trust";
  ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
  EXPECT_EQ(framewell_external_action_is_trusted(), 1);
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.trusted) << "trusted: " << c.what;
}

// Posts to a pid and compares what the client logged, field by field. The send_event flag is true
// because these events are sent to a window rather than made by the server's input devices, which
// is also why the pointer can stay where it is.
TEST_F(EventPosting, ProcessRouteReachesTheDeepestWindowAndLeavesThePointer) {
  // Parks the pointer away from the window. The events below are read without a filter, so real
  // motion over the window would upset their sequence.
  ASSERT_EQ(framewell_external_action_session_mouse_moved(5, 5), 0);
  Painted painted({"--title", "posting target", "--color", "204060", "--geometry", "300x200+400+300", "--child",
                   "100x80+50+40:C0C0C0"});
  double before_x = 0, before_y = 0;
  ASSERT_EQ(framewell_external_action_cursor_position(&before_x, &before_y), 0);
  const int32_t pid = painted.pid();
  // The child starts at (50, 40) in the window, so this point is (10, 20) in the child's own
  // coordinates.
  const double cx = painted.x + 50 + 10, cy = painted.y + 40 + 20;  // inside the child
  ASSERT_EQ(framewell_external_action_post_mouse(pid, 0, 1, 2, cx, cy), 0);
  // Fractions must round to the nearest pixel: 10 + 1.4 gives 11 and 20 + 2.6 gives 23, where
  // cutting them off would give 22.
  ASSERT_EQ(framewell_external_action_post_mouse_dragged(pid, 0, cx + 1.4, cy + 2.6), 0);
  ASSERT_EQ(framewell_external_action_post_mouse(pid, 0, 0, 2, cx + 1, cy + 3), 0);
  // Button 1 of this interface arrives as X button 3, since X numbers the middle button 2. At (5,
  // 6) no child lies below, so the top window itself is the deepest one.
  ASSERT_EQ(framewell_external_action_post_mouse(pid, 1, 1, 1, painted.x + 5.0, painted.y + 6.0), 0);  // outside it
  ASSERT_EQ(framewell_external_action_post_mouse(pid, 1, 0, 1, painted.x + 5.0, painted.y + 6.0), 0);
  std::vector<json> got;
  for (int i = 0; i < 5; ++i) {
    // Accepts whatever comes next, so an extra or misplaced event shifts the list and fails the
    // comparison.
    json e = painted.wait_event([](const json&) { return true; });
    ASSERT_FALSE(e.is_null()) << "event " << i << " did not come";
    got.push_back(keys_of(e, {"event", "window", "x", "y", "x_root", "y_root", "button", "state", "send_event"}));
  }
  const int rx = static_cast<int>(cx), ry = static_cast<int>(cy);
  // As in X, the state is the one just before the event: 0 at a press, the button's own mask
  // during the drag and at the release. A motion has no button, which is logged as 0.
  const std::vector<json> want = {
      {{"event", "ButtonPress"}, {"window", "child"}, {"x", 10}, {"y", 20}, {"x_root", rx}, {"y_root", ry}, {"button", 1}, {"state", 0}, {"send_event", true}},
      {{"event", "MotionNotify"}, {"window", "child"}, {"x", 11}, {"y", 23}, {"x_root", rx + 1}, {"y_root", ry + 3}, {"button", 0}, {"state", Button1Mask}, {"send_event", true}},
      {{"event", "ButtonRelease"}, {"window", "child"}, {"x", 11}, {"y", 23}, {"x_root", rx + 1}, {"y_root", ry + 3}, {"button", 1}, {"state", Button1Mask}, {"send_event", true}},
      {{"event", "ButtonPress"}, {"window", "top"}, {"x", 5}, {"y", 6}, {"x_root", painted.x + 5}, {"y_root", painted.y + 6}, {"button", 3}, {"state", 0}, {"send_event", true}},
      {{"event", "ButtonRelease"}, {"window", "top"}, {"x", 5}, {"y", 6}, {"x_root", painted.x + 5}, {"y_root", painted.y + 6}, {"button", 3}, {"state", Button3Mask}, {"send_event", true}},
  };
  EXPECT_EQ(got, want);
  double after_x = 0, after_y = 0;
  ASSERT_EQ(framewell_external_action_cursor_position(&after_x, &after_y), 0);
  EXPECT_EQ(after_x, before_x);
  EXPECT_EQ(after_y, before_y);
}

// The session calls take no pid: the server gives the event to the window under the pointer, so
// the pointer has to be at the point before the button goes down.
TEST_F(EventPosting, SessionRouteMovesThePointerFirst) {
  Painted painted({"--title", "session target", "--color", "306030", "--geometry", "300x200+700+200"});
  const double x = painted.x + 30, y = painted.y + 40;
  ASSERT_EQ(framewell_external_action_session_mouse(0, 1, 1, x, y), 0);
  ASSERT_EQ(framewell_external_action_session_mouse_dragged(0, x + 10, y + 5), 0);
  ASSERT_EQ(framewell_external_action_session_mouse(0, 0, 1, x + 10, y + 5), 0);
  // The server takes XTest input through its event queue: the pointer gets there soon after.
  double px = 0, py = 0;
  const auto deadline = Clock::now() + kPatience;
  while ((framewell_external_action_cursor_position(&px, &py) != 0 || px != x + 10 || py != y + 5) &&
         Clock::now() < deadline)
    ::usleep(10000);
  // After a timeout px and py still hold the last position read, and these two checks report it.
  EXPECT_EQ(px, x + 10);
  EXPECT_EQ(py, y + 5);
  json press = painted.wait_event([](const json& e) { return is(e, "ButtonPress"); });
  ASSERT_FALSE(press.is_null());
  EXPECT_EQ(json(keys_of(press, {"x", "y", "button", "send_event"})),
            json({{"x", 30}, {"y", 40}, {"button", 1}, {"send_event", false}}));
  // The move ahead of the press can log a motion of its own at x = 30 with no button held; the
  // drag is the one at 30 + 10 = 40.
  json drag = painted.wait_event([](const json& e) { return is(e, "MotionNotify") && e["x"] == 40; });
  ASSERT_FALSE(drag.is_null());
  // Only the one bit is tested, because the state of real input also carries locks such as Num
  // Lock.
  EXPECT_EQ(drag["state"].get<unsigned>() & Button1Mask, static_cast<unsigned>(Button1Mask));
  json release = painted.wait_event([](const json& e) { return is(e, "ButtonRelease"); });
  ASSERT_FALSE(release.is_null());
  EXPECT_EQ(json(keys_of(release, {"x", "y", "button"})), json({{"x", 40}, {"y", 45}, {"button", 1}}));
}

// Pins the table from key codes to keysyms by sending each code down and up and reading the keysym
// the client logged.
TEST_F(EventPosting, KeyCodesPostTheirKeysymsWithTheFlagsAsState) {
  Painted painted({"--title", "key target", "--color", "603030", "--geometry", "200x150+100+600"});
  struct Key {
    // The caller's own numbering, not an X keycode: those start at 8, while 0 here means XK_a.
    uint16_t code;
    unsigned long keysym;
  };
  // Neighbouring codes need not be neighbouring keys (24 is equal, 27 is minus), and left and
  // right modifiers have separate codes, such as 56 and 60 for the two Shift keys.
  const std::vector<Key> keys = {
      {0, XK_a},       {40, XK_k},         {29, XK_0},        {18, XK_1},       {27, XK_minus},   {24, XK_equal},
      {33, XK_bracketleft}, {30, XK_bracketright}, {39, XK_apostrophe}, {41, XK_semicolon}, {42, XK_backslash},
      {43, XK_comma},  {44, XK_slash},     {47, XK_period},   {50, XK_grave},   {36, XK_Return},  {48, XK_Tab},
      {49, XK_space},  {51, XK_BackSpace}, {53, XK_Escape},   {123, XK_Left},   {124, XK_Right},  {125, XK_Down},
      {126, XK_Up},    {55, XK_Super_L},   {56, XK_Shift_L},  {58, XK_Alt_L},   {59, XK_Control_L},
      {54, XK_Super_R}, {60, XK_Shift_R},  {61, XK_Alt_R},    {62, XK_Control_R},
  };
  // Taken together, these four bits must arrive as Mod4, Shift, Mod1 and Control.
  const uint64_t flags = 0x100000 | 0x20000 | 0x80000 | 0x40000;
  for (const Key& key : keys) {
    // Only the first key carries flags, so the zero state expected of the others shows that no
    // modifier lingers from one call to the next.
    ASSERT_EQ(framewell_external_action_post_key(painted.pid(), key.code, key.code == 0 ? flags : 0, 1), 0) << key.code;
    ASSERT_EQ(framewell_external_action_post_key(painted.pid(), key.code, 0, 0), 0) << key.code;
  }
  // All keys are posted before any is read, so this loop has to go through them in the order they
  // were sent.
  for (const Key& key : keys) {
    json down = painted.wait_event([](const json& e) { return is(e, "KeyPress"); });
    json up = painted.wait_event([](const json& e) { return is(e, "KeyRelease"); });
    ASSERT_FALSE(down.is_null() || up.is_null()) << key.code;
    EXPECT_EQ(down["keysym"], key.keysym) << "key code " << key.code;
    EXPECT_EQ(up["keysym"], key.keysym) << "key code " << key.code;
    // Compared exactly, unlike the state of real input: a sent event carries just what the posting
    // call put in.
    EXPECT_EQ(down["state"], key.code == 0 ? (Mod4Mask | ShiftMask | Mod1Mask | ControlMask) : 0u) << key.code;
    EXPECT_EQ(down["send_event"], true);
  }
}

// Six UTF-16 units make five characters, and each character must arrive as one press and one
// release.
TEST_F(EventPosting, TextPostsEachCodePointEvenWithoutAKeyForIt) {
  Painted painted({"--title", "text target", "--color", "303060", "--geometry", "200x150+400+600"});
  // The surrogates join into one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  const uint16_t text[] = {'a', 0x00E9, 0xD83D, 0xDE00, 'Z', 0x20AC};  // a é 😀 Z €
  // Latin-1 characters have their code point as keysym, so é is 0xE9. The others are 0x01000000
  // plus the code point: 0x20AC becomes 0x010020AC, although X has an older keysym for the euro
  // sign too.
  const std::vector<unsigned long> want = {XK_a, 0xE9, 0x0101F600, XK_Z, 0x010020AC};
  ASSERT_EQ(framewell_external_action_post_unicode(painted.pid(), text, 6), 0);
  for (unsigned long keysym : want) {
    json down = painted.wait_event([](const json& e) { return is(e, "KeyPress"); });
    json up = painted.wait_event([](const json& e) { return is(e, "KeyRelease"); });
    ASSERT_FALSE(down.is_null() || up.is_null()) << keysym;
    EXPECT_EQ(down["keysym"], keysym);
    EXPECT_EQ(up["keysym"], keysym);
    // Holds for the capital Z as well: no Shift is reported with it.
    EXPECT_EQ(down["state"], 0u);
  }
}

// Session keys go to the window that has the focus, so the client is activated first and the
// typing waits until it is in front.
TEST_F(EventPosting, SessionTextReachesTheFocusedWindow) {
  Painted painted({"--title", "session text", "--color", "606030", "--geometry", "200x150+700+600"});
  ASSERT_EQ(framewell_driven_take_activate_app(painted.pid()), 0);
  // A status of 0 from the activation does not mean that the window is in front yet, hence the
  // polling.
  const auto deadline = Clock::now() + kPatience;
  while (framewell_driven_take_frontmost_pid() != painted.pid() && Clock::now() < deadline) ::usleep(20000);
  // Fatal on purpose: going on without the focus would type into some other window.
  ASSERT_EQ(framewell_driven_take_frontmost_pid(), painted.pid());
  const uint16_t text[] = {0x00E9, 0xD83D, 0xDE00};
  ASSERT_EQ(framewell_external_action_session_unicode(text, 3), 0);
  // Three units, but two characters, because the last two are a surrogate pair.
  for (unsigned long keysym : {0xE9ul, 0x0101F600ul}) {
    json down = painted.wait_event([](const json& e) { return is(e, "KeyPress"); });
    json up = painted.wait_event([](const json& e) { return is(e, "KeyRelease"); });
    ASSERT_FALSE(down.is_null() || up.is_null()) << keysym;
    EXPECT_EQ(down["keysym"], keysym);
    EXPECT_EQ(up["keysym"], keysym);
    EXPECT_EQ(down["send_event"], false);
  }
  // The key with its flags' modifier keys around it.
  ASSERT_EQ(framewell_external_action_session_key(40, 0x20000, 1), 0);
  // The release names the flag again and gets a Shift press and release of its own. No modifier is
  // held between calls, so the two calls make six events.
  ASSERT_EQ(framewell_external_action_session_key(40, 0x20000, 0), 0);
  std::vector<std::string> order;
  for (int i = 0; i < 6; ++i) {
    json e = painted.wait_event([](const json& e) { return is(e, "KeyPress") || is(e, "KeyRelease"); });
    ASSERT_FALSE(e.is_null());
    order.push_back(e["event"].get<std::string>() + " " + std::to_string(e["keysym"].get<unsigned long>()));
  }
  const std::string shift = std::to_string(XK_Shift_L), k = std::to_string(XK_k);
  // The key's press and release each fall inside a Shift pair. The client logs k as XK_k even
  // while Shift is down, so the small letter's number is expected.
  EXPECT_EQ(order, (std::vector<std::string>{"KeyPress " + shift, "KeyPress " + k, "KeyRelease " + shift,
                                             "KeyPress " + shift, "KeyRelease " + k, "KeyRelease " + shift}));
}

// A notch is 40 units. What does not fill one is kept with its sign, separately for each axis, and
// added to the next call.
TEST_F(EventPosting, ScrollPostsNotchesAndCarriesTheRemainder) {
  Painted painted({"--title", "scroll target", "--color", "306060", "--geometry", "200x150+1000+600"});
  const double x = painted.x + 20, y = painted.y + 30;
  const int32_t pid = painted.pid();
  struct Step {
    int32_t horizontal, vertical;
    // Positive vertical amounts give button 4 and negative ones 5; positive horizontal amounts
    // give 6 and negative ones 7.
    std::vector<unsigned> buttons;  // the presses it makes
  };
  // The steps build on each other, so their order matters. For example, 45 makes one notch and
  // leaves 5; then 5 - 85 = -80 makes two the other way and leaves nothing. In the last step 81
  // and -81 make two notches each and keep 1 and -1.
  const std::vector<Step> steps = {
      {0, 100, {4, 4}},  // 2 notches, 20 left over
      {0, 20, {4}},      // 40: one more
      {0, -39, {}},      // −39 kept
      {0, -1, {5}},      // −40
      {45, 0, {6}},      // 5 left over to the right
      {-85, 0, {7, 7}},  // −80
      {0, 0, {}},
      {81, -81, {5, 5, 6, 6}},  // vertical first
  };
  // One flat list, because a logged press does not say which call made it.
  std::vector<unsigned> want;
  for (const Step& step : steps) {
    ASSERT_EQ(framewell_external_action_post_scroll(pid, step.horizontal, step.vertical, x, y), 0);
    want.insert(want.end(), step.buttons.begin(), step.buttons.end());
  }
  // A marker after the last scroll shows that no further notch came.
  ASSERT_EQ(framewell_external_action_post_mouse(pid, 0, 1, 1, x, y), 0);
  std::vector<unsigned> got;
  for (;;) {
    json e = painted.wait_event([](const json& e) { return is(e, "ButtonPress"); });
    ASSERT_FALSE(e.is_null());
    // Notches use buttons 4 to 7, so button 1 can only be the marker.
    if (e["button"] == 1) break;
    got.push_back(e["button"].get<unsigned>());
    EXPECT_EQ(e["x"], 20);
  }
  EXPECT_EQ(got, want);
}

// Checks that posting to a pid whose client has gone returns a status rather than ending this
// process through an X error.
TEST_F(EventPosting, AVanishedClientAnswersAStatus) {
  Painted painted({"--title", "vanishing", "--color", "600060", "--geometry", "200x150+1300+600"});
  const int32_t pid = painted.pid();
  // One post that works while the window exists, so that the later -104 can be put down to its
  // disappearance.
  ASSERT_EQ(framewell_external_action_post_mouse(pid, 0, 1, 1, painted.x + 1.0, painted.y + 1.0), 0);
  painted.stop();
  const uint16_t a[] = {'a'};
  // The window goes with its client; the calls answer and this process lives on.
  const auto deadline = Clock::now() + kPatience;
  while (framewell_driven_take_activate_app(pid) != -111 && Clock::now() < deadline) ::usleep(20000);
  // For a pid without windows activation answers -111 and the posting calls answer -104. Waiting
  // for the first means that the posts below run after the window is gone from the server.
  EXPECT_EQ(framewell_driven_take_activate_app(pid), -111);
  EXPECT_EQ(framewell_external_action_post_mouse(pid, 0, 0, 1, 1, 1), -104);
  EXPECT_EQ(framewell_external_action_post_unicode(pid, a, 1), -104);
  EXPECT_EQ(framewell_external_action_post_key(pid, 0, 0, 1), -104);
}

// The two windows overlap and the first is activated again at the end, so a call that worked only
// for the newest window would fail here.
TEST_F(EventPosting, ActivationBringsTheApplicationToTheFront) {
  Painted first({"--title", "first", "--color", "101010", "--geometry", "200x150+100+100"});
  Painted second({"--title", "second", "--color", "202020", "--geometry", "200x150+150+150"});
  for (const Painted* p : {&first, &second, &first}) {
    ASSERT_EQ(framewell_driven_take_activate_app(p->pid()), 0);
    // Each round gets the full patience, so a slow first switch does not shorten the next one.
    const auto deadline = Clock::now() + kPatience;
    while (framewell_driven_take_frontmost_pid() != p->pid() && Clock::now() < deadline) ::usleep(20000);
    EXPECT_EQ(framewell_driven_take_frontmost_pid(), p->pid());
  }
}

// Run in a child process by BorrowedKeycodesAreGivenBackAtExit: types a character the keyboard
// lacks, then exits once its standard input ends (when the parent has seen the key).
TEST(EventPostingChild, TypesAndExits) {
  // Unset in an ordinary run of all tests, where this one must not type into anything.
  const char* pid = std::getenv("FW_TYPE_INTO_PID");
  if (pid == nullptr) GTEST_SKIP() << "runs as a child of BorrowedKeycodesAreGivenBackAtExit";
  const uint16_t text[] = {0x0416};  // Ж
  // Kept for the exit code instead of asserted, since the parent sees nothing else of this
  // process.
  const int32_t status = framewell_external_action_post_unicode(std::atoi(pid), text, 1);
  char byte = 0;
  // Blocks until the parent closes its end of the pipe. An X key event carries a keycode, not a
  // keysym, so the mapping has to stay in place until the client has translated it.
  while (::read(0, &byte, 1) > 0) {
  }
  // std::exit runs the exit handlers and static destructors, which _exit would skip, and giving
  // the keycode back at exit is what the parent checks. A 3 stands apart from the 127 of a failed
  // exec.
  std::exit(status == 0 ? 0 : 3);
}

// The keyboard map belongs to the server and outlives the client that changed it, so a borrowed
// keycode has to be put back. A separate process does the typing because the result can be seen
// only after its exit.
TEST_F(EventPosting, BorrowedKeycodesAreGivenBackAtExit) {
  Painted painted({"--title", "borrowing", "--color", "006000", "--geometry", "200x150+1300+300"});
  int hold[2];
  // O_CLOEXEC closes both original ends at exec, while the dup2 copy on descriptor 0 stays open.
  // If the child kept hold[1], its own open write end would keep its read from ever ending.
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  // The child goes on to exec, so it opens an X connection of its own instead of sharing the
  // parent's socket.
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(hold[0], 0);
    ::setenv("FW_TYPE_INTO_PID", std::to_string(painted.pid()).c_str(), 1);
    // Runs this same test binary again, wherever it was built, limited to the one child test.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::execl(self.c_str(), self.c_str(), "--gtest_filter=EventPostingChild.TypesAndExits", nullptr);
    ::_exit(127);
  }
  ::close(hold[0]);
  // Checked for null only after the child has been reaped: leaving the test here would keep the
  // pipe open and the child waiting on it.
  json down = painted.wait_event([](const json& e) { return is(e, "KeyPress"); });
  ::close(hold[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_FALSE(down.is_null());
  EXPECT_EQ(down["keysym"], 0x01000416ul);
  // Xlib caches the keyboard map per connection, so one opened after the child's exit reads the
  // map as it is now. XKeysymToKeycode gives 0 when no key carries the keysym.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(XKeysymToKeycode(display, 0x01000416ul), 0) << "the borrowed keycode still carries Ж";
  XCloseDisplay(display);
}

}  // namespace

namespace {

// While another client holds the server, no answer comes: the window image gives up after 5 s
// with -110 instead of waiting on, and the posting group's connection is not the one stuck.
TEST(WindowPng, AServerGrabEndsInTheListingBound) {
  Display* grabber = XOpenDisplay(nullptr);
  ASSERT_NE(grabber, nullptr);
  XGrabServer(grabber);
  // Xlib buffers requests; this round trip makes sure that the grab is in force before the image
  // is asked for.
  XSync(grabber, False);
  int32_t width = -1, height = -1;
  const int32_t status = framewell_agent_window_png(1, "/tmp/never.png", &width, &height);
  // Released before the checks, so that whatever follows does not run against a stalled server.
  XUngrabServer(grabber);
  XCloseDisplay(grabber);
  EXPECT_EQ(status, -110);
  EXPECT_EQ(width, -1) << "no size without an image";
  // Missing arguments get -101, the status the posting calls use for bad arguments too.
  EXPECT_EQ(framewell_agent_window_png(1, nullptr, nullptr, nullptr), -101);
}

}  // namespace
