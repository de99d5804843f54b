// The poller driven tick by tick by a scripted input port and clock: button transitions with and
// without the event tap, ring entries, the ring's cap, authored-pointer takeover, the software
// cursor's idle click, key scans with labels and modifiers, and the capture offset.
#include "recording/cursor_poller.h"

#include <gtest/gtest.h>

#include <deque>

namespace fw::recording {
namespace {

// One tick of input: the pointer, the keys held, the ring entries delivered, the software cursors.
struct Frame {
  PointerReading pointer;
  std::vector<std::uint16_t> keys;
  std::vector<MouseEventSample> ring;
  std::vector<SoftwareCursorRect> cursors;
};

// Replays scripted frames: next() moves the front frame into current, and the reads answer from
// current until the next call. Once the script is empty, next() leaves current as it was.
// Listening is allowed and the tap's start succeeds, while tap alone decides what tap_running
// answers.
class FakePort : public InputPort {
 public:
  std::deque<Frame> frames;
  Frame current;
  bool tap = false;
  int taps_started = 0;

  void next() {
    if (!frames.empty()) {
      current = frames.front();
      frames.pop_front();
    }
  }
  std::optional<PointerReading> pointer() override { return current.pointer; }
  KeyStates keys() override {
    KeyStates states{};
    // Codes index a 128-entry array unchecked, so a frame's keys must be below 128.
    for (auto k : current.keys) states[k] = true;
    return states;
  }
  std::vector<SoftwareCursorRect> software_cursor_windows(std::size_t) override { return current.cursors; }
  bool can_listen() override { return true; }
  bool start_event_tap() override {
    ++taps_started;
    return true;
  }
  std::vector<MouseEventSample> take_ring() override { return std::exchange(current.ring, {}); }
  bool tap_running() override { return tap; }
};

constexpr std::int64_t kMs = 1'000'000;

// Joins a poller to a scripted port, a slot holding a take, and a hand-moved clock. The poller's
// time source captures this, so a Rig has to stay at the address where it was built.
struct Rig {
  FakePort port;
  SessionSlot slot;
  std::int64_t now_ns = 1'000 * kMs;  // recording starts here
  RecordingClock clock{static_cast<std::uint64_t>(1'000 * kMs), MonotonicInstant{1, 0}};
  std::unique_ptr<CursorPoller> poller;

  explicit Rig(std::optional<Point> offset = std::nullopt) {
    ActiveRecording take;
    // The take starts at the recording clock's own zero, 1'000 ms or 1 s, so sample times count
    // from the first tick.
    take.started_at = MonotonicInstant{1, 0};
    slot.store(std::move(take));
    poller = std::make_unique<CursorPoller>(port, offset, clock, [this] {
      return MonotonicInstant{now_ns / 1'000'000'000, now_ns % 1'000'000'000};
    });
    EXPECT_TRUE(poller->start(slot));
  }
  // Runs one tick per frame, 3 ms apart, and answers the take's samples.
  void run(std::vector<Frame> frames) {
    port.frames.insert(port.frames.end(), frames.begin(), frames.end());
    while (!port.frames.empty()) {
      port.next();
      // Ticks before the clock moves, so frame n, counted from 0, is sampled at 3n ms.
      poller->tick(slot);
      now_ns += 3 * kMs;
    }
  }
  std::vector<CursorPosition> samples() {
    // Dereferences the optional unchecked: the take must still be in the slot.
    return slot.with([](std::optional<ActiveRecording>& t) { return t->cursor_positions; });
  }
  std::vector<KeyEvent> keys() {
    return slot.with([](std::optional<ActiveRecording>& t) { return t->key_events; });
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& s : samples()) out.push_back(s.event_type);
    return out;
  }
};

Frame at(double x, double y, std::uint64_t buttons = 0) { return Frame{{x, y, buttons, 0}, {}, {}, {}}; }

TEST(CursorPoller, ButtonTransitionsAndRingEntries) {
  struct Case {
    const char* name;
    bool tap;
    std::vector<Frame> frames;
    std::vector<std::string> events;
  };
  const std::uint64_t t = 1'000 * kMs + 4 * kMs;  // 4 ms into the take
  // Polled events mark a change between no button and some button: masks 0, 1, 1, 0 give position,
  // mouseDown, position, mouseUp, and 2 then 4 is no change. Ring entries follow the polled sample
  // of their tick.
  std::vector<Case> cases = {
      {"polled press and release without the tap", false,
       {at(1, 1), at(1, 1, 1), at(1, 1, 1), at(1, 1)},
       {"position", "mouseDown", "position", "mouseUp"}},
      {"right and other buttons count as pressed", false, {at(1, 1, 2), at(1, 1, 4), at(1, 1)},
       {"mouseDown", "position", "mouseUp"}},
      {"with the tap every polled sample is a position; clicks come from the ring", true,
       {at(1, 1, 1), Frame{{1, 1, 0, 0}, {}, {{5, 6, true, t}, {5, 6, false, t + 1 * kMs}}, {}}},
       {"position", "position", "mouseDown", "mouseUp"}},
      {"a polled press skips the ring's press without the tap", false,
       {Frame{{1, 1, 1, 0}, {}, {{5, 6, true, t}}, {}}}, {"mouseDown"}},
      {"a short click between polls survives only in the ring", false,
       {Frame{{1, 1, 0, 0}, {}, {{5, 6, true, t}, {5, 6, false, t}}, {}}}, {"position", "mouseDown", "mouseUp"}},
  };
  for (auto& c : cases) {
    // A new rig for each case, since the poller carries the last button state from tick to tick.
    Rig rig;
    rig.port.tap = c.tap;
    rig.run(c.frames);
    EXPECT_EQ(rig.events(), c.events) << c.name;
  }
}

TEST(CursorPoller, RingTimesAndCaptureOffset) {
  Rig rig(Point{100, 50});
  rig.port.tap = true;
  // Offset (100, 50) turns (150, 80) into (50, 30) for polled and ring samples alike. The ring
  // time lies 2'499'999 ns into the take, just under half a millisecond past 2, so it gives 2 and
  // not 3.
  rig.run({at(150, 80), Frame{{150, 80, 0, 0}, {}, {{150, 80, true, 1'000 * kMs + 2'499'999}}, {}}});
  const auto s = rig.samples();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], (CursorPosition{50, 30, 0, "position", std::nullopt}));
  EXPECT_EQ(s[2], (CursorPosition{50, 30, 2, "mouseDown", std::nullopt})) << "ns rounded half up to ms";
}

TEST(CursorPoller, NonFinitePointsAreNotAppended) {
  Rig rig;
  // NaN and infinity stand in x alone, so one bad coordinate is enough to drop a sample.
  rig.run({at(NAN, 1), at(INFINITY, 2), at(3, 4)});
  ASSERT_EQ(rig.samples().size(), 1u);
  EXPECT_EQ(rig.samples()[0].x, 3);
}

TEST(MouseEventRing, KeepsTheNewest4096) {
  MouseEventRing ring;
  for (int i = 0; i < 5000; ++i) ring.record({static_cast<double>(i), 0, true, 0});
  const auto entries = ring.take();
  ASSERT_EQ(entries.size(), kMouseEventRingCapacity);
  // 5000 entries into 4096 places drop the first 904, so 904 is the oldest left.
  EXPECT_EQ(entries.front().x, 5000 - 4096);
  EXPECT_EQ(entries.back().x, 4999);
  EXPECT_TRUE(ring.take().empty());
}

TEST(CursorPoller, AuthoredPointerTakeover) {
  struct Case {
    const char* name;
    std::int64_t deadline_ms;  // takeover_not_before, from the first tick
    double move;
    std::uint64_t buttons;
    bool taken_over;
  };
  const Case cases[] = {
      {"a 10-point move inside the 300 ms does not take over", 300, 10, 0, false},
      {"a 10-point move after the deadline takes over", -1, 10, 0, true},
      {"2.9 points keep authored control", -1, 2.9, 0, false},
      {"3.0 points end it", -1, 3.0, 0, true},
      {"a pressed button ends it", -1, 0, 1, true},
  };
  for (const auto& c : cases) {
    Rig rig;
    // With 300 the deadline is {1, 300'000'000}, after both ticks at 0 and 3 ms; with -1 it is {0,
    // 999'000'000}, already past at the first.
    const std::int64_t deadline = rig.now_ns + c.deadline_ms * kMs;
    rig.slot.with([&](std::optional<ActiveRecording>& t) {
      t->authored_pointer = Point{500, 500};
      t->takeover_not_before = MonotonicInstant{deadline / 1'000'000'000, deadline % 1'000'000'000};
    });
    // The first frame gives the position that the second one's move is measured from.
    rig.run({at(10, 10), at(10 + c.move, 10, c.buttons)});
    const bool authored = rig.slot.with([](std::optional<ActiveRecording>& t) { return t->authored_pointer.has_value(); });
    EXPECT_EQ(!authored, c.taken_over) << c.name;
    // On takeover the second tick is sampled; the first was still suppressed, hence 1 and not 2.
    EXPECT_EQ(rig.samples().size(), c.taken_over ? 1u : 0u) << c.name << ": suppressed ticks append nothing";
  }
}

TEST(CursorPoller, IdleSoftwareCursorGivesOneSyntheticClick) {
  Rig rig;
  std::vector<Frame> frames;
  // First scan sees the cursor; the scan at tick 5 sees it moved, then it stays still.
  for (int i = 0; i < 70; ++i) {
    Frame f = at(900, 900);
    // The cursor's left edge goes from 10 to 20 at index 4, the fifth tick, at 12 ms. 70 ticks
    // reach 207 ms, past the earliest click time of 162 ms.
    f.cursors = {{7, i < 4 ? 10.0 : 20.0, 10, 10, 10}};
    frames.push_back(f);
  }
  rig.run(frames);
  std::vector<CursorPosition> clicks;
  for (const auto& s : rig.samples()) {
    if (s.event_type != "position") clicks.push_back(s);
    // From 12 ms on, samples sit at the software cursor's centre, 20 + 10 / 2 = 25, in place of
    // the pointer's 900.
    EXPECT_EQ(s.x, s.event_type == "position" && s.timestamp < 12 ? 900 : 25);
  }
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].event_type, "mouseDown");
  EXPECT_EQ(clicks[1].timestamp, clicks[0].timestamp + 1);
  EXPECT_GE(clicks[0].timestamp, 12u + 150u) << "150 ms after the move seen at tick 5";
}

TEST(CursorPoller, KeyScansEveryThirdTickWithLabelsAndModifiers) {
  Rig rig;
  auto key_frame = [](std::vector<std::uint16_t> keys, std::uint32_t modifiers) {
    Frame f = at(1, 1);
    f.keys = std::move(keys);
    f.pointer.modifiers = modifiers;
    return f;
  };
  // Scans fall on ticks 3, 6 and 9, at 6, 15 and 24 ms, which are the event times expected below.
  // Each state is held for three frames so that the scan meets it.
  rig.run({key_frame({0}, 0), key_frame({0}, 0), key_frame({0}, 0),            // scan 1: "A" down
           key_frame({}, 0), key_frame({}, 0), key_frame({}, 0),               // scan 2: "A" up
           key_frame({36, 56}, 1), key_frame({36, 56}, 1), key_frame({36, 56}, 1)});  // shift+return
  const auto keys = rig.keys();
  ASSERT_EQ(keys.size(), 3u) << "shift (56) itself gives no event";
  EXPECT_EQ(keys[0], (KeyEvent{6, "keyDown", 0, "A", 0}));
  EXPECT_EQ(keys[1], (KeyEvent{15, "keyUp", 0, "A", 0}));
  EXPECT_EQ(keys[2], (KeyEvent{24, "keyDown", 36, "↩", 1}));
}

TEST(CursorPoller, EndsWhenTheTakeIsGone) {
  Rig rig;
  rig.port.current = at(1, 1);
  EXPECT_TRUE(rig.poller->tick(rig.slot));
  (void)rig.slot.take();
  EXPECT_FALSE(rig.poller->tick(rig.slot));
}

}  // namespace
}  // namespace fw::recording
