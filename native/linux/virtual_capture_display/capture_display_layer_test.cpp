// The virtual capture display's layer on the fake server: codes, texts, the attestation, the
// placement checks and the state kept between calls.
#include "virtual_capture_display/capture_display_layer.h"

#include <gtest/gtest.h>

#include <string>

#include "virtual_capture_display/fake_display_server.h"

namespace fw::native::virtual_display {
namespace {

// This is the id the reports carry; the failure text below expects it as displayID=900.
constexpr std::uint32_t kAtom = FakeDisplayServer::kVirtualAtom;

// Joins a fake server and a layer whose wait returns at once, counting the call and running a hook
// in place of other clients. The server is declared before the layer, which refers to it, so it is
// built first and destroyed last. The wait captures this, so a Rig has to stay where it was built.
struct Rig {
  FakeDisplayServer server;
  int waits = 0;
  std::function<void(Rig&)> on_wait;
  CaptureDisplayLayer layer{server, [this] {
                              // Counted before the hook runs, so the hook sees 1 during the first
                              // wait.
                              ++waits;
                              if (on_wait) on_wait(*this);
                            }};
  Rig() { server.table = FakeDisplayServer::wide_desktop(); }
  // Tests write through this pointer to disturb the monitor on the server, so it is fetched anew
  // each time and not kept across calls.
  points::Monitor* held() { return server.find(kAtom); }
};

std::string text(const CaptureDisplayLayer& layer) { return layer.last_error(); }

// Null records answer -1 and leave the previous failure's text in place.
TEST(VirtualCaptureDisplayLayer, NullRecordsAnswerMinusOneAndKeepTheLastError) {
  Rig rig;
  rig.server.has_randr = false;
  VirtualCaptureDisplayStatus status{};
  // A real failure comes first, because an empty text could not show that the null calls leave it
  // alone.
  ASSERT_EQ(rig.layer.start(&status), -3);
  const std::string before = text(rig.layer);
  EXPECT_EQ(rig.layer.start(nullptr), -1);
  EXPECT_EQ(rig.layer.start_sized(1, 1, nullptr), -1);
  EXPECT_EQ(rig.layer.stop(nullptr), -1);
  EXPECT_EQ(rig.layer.status(nullptr), -1);
  EXPECT_EQ(text(rig.layer), before);
}

// The first start places a 2W x 2H monitor left of the primary one and attests it.
TEST(VirtualCaptureDisplayLayer, StartPlacesAnExactMonitorLeftOfTheOthers) {
  Rig rig;
  VirtualCaptureDisplayStatus s{};
  ASSERT_EQ(rig.layer.start(&s), 0) << text(rig.layer);
  ASSERT_NE(rig.held(), nullptr);
  // 2880 is the left edge of the leftmost other monitor and 2800 the width in pixels.
  EXPECT_EQ(rig.held()->x, 2880 - 2800);
  EXPECT_EQ(rig.held()->y, 0);
  EXPECT_EQ(rig.held()->width, 2800u);
  EXPECT_EQ(rig.held()->height, 1800u);
  EXPECT_EQ(rig.held()->mm_width, 323u);  // 2800 px at 220 ppi
  EXPECT_EQ(rig.held()->mm_height, 208u);
  EXPECT_FALSE(rig.held()->primary);
  EXPECT_EQ(rig.waits, 2);  // three passing checks, 20 ms apart
  EXPECT_EQ(s.displayId, kAtom);
  // In points the main monitor starts at 0, and 2800 pixels at two per point reach 1400 to its
  // left.
  EXPECT_EQ(s.frameX, -1400);
  EXPECT_EQ(s.frameY, 0);
  EXPECT_EQ(s.frameWidth, 1400);
  EXPECT_EQ(s.frameHeight, 900);
  EXPECT_EQ(s.logicalWidth, 1400u);
  EXPECT_EQ(s.physicalHeight, 1800u);
  EXPECT_EQ(s.scale, 2.0);
  EXPECT_EQ(s.refreshHz, 60.0);
  EXPECT_EQ(s.serialNumber, kSerialBase + 1);
  EXPECT_EQ(s.vendorId, kVendorNumber);
  EXPECT_EQ(s.productId, kProductNumber);
  for (int flag : {s.supported, s.retainedByProcess, s.active, s.online, s.displayActive, s.hiDPI, s.stableIdentity,
                   s.nonReference, s.exactMode}) {
    EXPECT_EQ(flag, 1);
  }
  for (int flag : {s.main, s.builtIn, s.mirrored, s.terminationObserved}) EXPECT_EQ(flag, 0);
  EXPECT_STREQ(rig.layer.last_error(), "");
}

// Requested sizes: 0 stands for the default of its dimension.
TEST(VirtualCaptureDisplayLayer, StartSizedRequestsTheGivenOrDefaultSize) {
  struct Case {
    std::uint32_t width, height, logical_width, logical_height;
  };
  for (const Case& c : {Case{0, 0, 1400, 900}, Case{1920, 0, 1920, 900}, Case{0, 1000, 1400, 1000},
                        Case{1920, 1080, 1920, 1080}}) {
    Rig rig;
    // Large enough for the biggest case: 1920x1080 needs 3840x2160 pixels, which fits left of x
    // 6000 and within 2400 rows.
    rig.server.root = {8000, 2400};
    // The entry covering the root starts at x 0, yet the expected positions are counted from 6000,
    // so it must not be taken for the leftmost monitor.
    rig.server.table = {points::Monitor{"screen", 10, 0, 0, 8000, 2400, false, true, 77, 0, 0},
                        points::Monitor{"Main", 11, 6000, 0, 1920, 1080, true, false, 0, 0, 0}};
    VirtualCaptureDisplayStatus s{};
    ASSERT_EQ(rig.layer.start_sized(c.width, c.height, &s), 0) << c.width << "x" << c.height << ": " << text(rig.layer);
    EXPECT_EQ(s.logicalWidth, c.logical_width);
    EXPECT_EQ(s.logicalHeight, c.logical_height);
    EXPECT_EQ(s.physicalWidth, 2 * c.logical_width);
    EXPECT_EQ(s.frameX, -static_cast<double>(c.logical_width));
    EXPECT_EQ(rig.held()->x, 6000 - 2 * static_cast<std::int64_t>(c.logical_width));
  }
}

// The lifecycle across calls: repeat, resize, stop, start again.
TEST(VirtualCaptureDisplayLayer, RepeatResizeStopAndRestartKeepTheirState) {
  Rig rig;
  VirtualCaptureDisplayStatus s{};
  ASSERT_EQ(rig.layer.start(&s), 0);
  // The count of Set changes is the measure of whether a later start touched the server.
  const int sets = rig.server.sets;

  // Same size again: no second monitor, same serial.
  ASSERT_EQ(rig.layer.start_sized(1400, 900, &s), 0);
  EXPECT_EQ(rig.server.sets, sets);
  EXPECT_EQ(s.serialNumber, kSerialBase + 1);
  EXPECT_EQ(s.exactMode, 1);

  // Another size while held: refused, and the held monitor no longer attests against it.
  EXPECT_EQ(rig.layer.start_sized(1280, 800, &s), -2);
  EXPECT_EQ(text(rig.layer),
            "a retained virtual capture display exists but no longer passes its exact-mode attestation; stop it "
            "before starting a replacement");
  ASSERT_EQ(rig.layer.status(&s), 0);
  EXPECT_EQ(s.retainedByProcess, 1);
  EXPECT_EQ(s.exactMode, 0);
  // The logical size is measured from the monitor, not copied from the request.
  EXPECT_EQ(s.logicalWidth, 1400u);

  ASSERT_EQ(rig.layer.stop(&s), 0);
  EXPECT_EQ(rig.held(), nullptr);
  EXPECT_EQ(s.displayId, kAtom);
  EXPECT_EQ(s.online, 0);
  EXPECT_EQ(s.retainedByProcess, 0);
  ASSERT_EQ(rig.layer.status(&s), 0);
  // stop saw the monitor go and forgot its id, so nothing is left to report.
  EXPECT_EQ(s.displayId, 0u);
  EXPECT_EQ(s.active, 0);

  // The size is given again because 1280x800 is still the requested one.
  ASSERT_EQ(rig.layer.start_sized(1400, 900, &s), 0);
  // The start refused with -2 returned before the serial was advanced, so this is only the second
  // number.
  EXPECT_EQ(s.serialNumber, kSerialBase + 2);

  // A stop with nothing held and nothing listed is immediate.
  ASSERT_EQ(rig.layer.stop(&s), 0);
  const int waits = rig.waits;
  ASSERT_EQ(rig.layer.stop(&s), 0);
  EXPECT_EQ(rig.waits, waits);
  EXPECT_EQ(s.displayId, 0u);
  EXPECT_EQ(s.online, 0);
}

// Failed starts leave nothing held and nothing listed.
TEST(VirtualCaptureDisplayLayer, RefusedStartsCreateNothing) {
  struct Case {
    const char* name;
    std::function<void(FakeDisplayServer&)> setup;
    int code;
    const char* error;
  };
  const Case cases[] = {
      {"no RandR 1.5", [](FakeDisplayServer& s) { s.has_randr = false; }, -3,
       "this macOS release does not expose the required CGVirtualDisplay runtime classes"},
      {"no room left of the leftmost monitor",
       [](FakeDisplayServer& s) {
         // The required 2800 pixels exceed the whole root width, so x is negative.
         s.root = {1280, 800};
         s.table = {points::Monitor{"screen", 10, 0, 0, 1280, 800, true, true, 77, 0, 0}};
       },
       -8, "CoreGraphics rejected the fixed 1400x900 HiDPI virtual display settings"},
      {"root too low", [](FakeDisplayServer& s) { s.root.height = 1799; }, -8,
       "CoreGraphics rejected the fixed 1400x900 HiDPI virtual display settings"},
      {"server refuses the monitor", [](FakeDisplayServer& s) { s.fail_apply = "X error 8 (request 140.43)"; }, -8,
       "CoreGraphics rejected the fixed 1400x900 HiDPI virtual display settings"},
      {"monitors unreadable", [](FakeDisplayServer& s) { s.monitors_readable = false; }, -5,
       "CGVirtualDisplay could not initialize from the fixed Framewell descriptor"},
  };
  for (const Case& c : cases) {
    Rig rig;
    c.setup(rig.server);
    VirtualCaptureDisplayStatus s{};
    EXPECT_EQ(rig.layer.start(&s), c.code) << c.name;
    EXPECT_EQ(text(rig.layer), c.error) << c.name;
    EXPECT_EQ(s.retainedByProcess, 0) << c.name;
    // The fake is made readable again for the checks that follow; in the other cases this changes
    // nothing.
    rig.server.monitors_readable = true;
    EXPECT_EQ(rig.held(), nullptr) << c.name;
    ASSERT_EQ(rig.layer.status(&s), 0);
    // Only the start that failed for lack of support reports it as missing; the other failures
    // leave supported at 1.
    EXPECT_EQ(s.supported, c.code == -3 ? 0 : 1) << c.name;
    EXPECT_EQ(s.displayId, 0u) << c.name;
  }
}

// Disturbances between checks: a failed check resets the count of passes and puts things back.
TEST(VirtualCaptureDisplayLayer, AFailedCheckResetsThePassesAndRepairsThePlacement) {
  // The expected waits follow from the check that fails. A disturbance in wait 1 spoils check 2,
  // so checks 3, 4 and 5 must pass, with 4 waits between the five; one in wait 2 spoils check 3
  // and takes one wait more.
  struct Case {
    const char* name;
    int disturb_after_wait;
    std::function<void(Rig&)> disturb;
    int waits;
  };
  auto move_left = [](Rig& rig) { rig.held()->x = 0; };
  // The repair has to hand the role back to atom 11, the primary when the start began.
  auto steal_primary = [](Rig& rig) { rig.server.make_primary(10); };
  // x 2880 is the left edge of the main monitor. The check notices it by comparing with the target
  // x, so the overlap needs no test of its own.
  auto cover_main = [](Rig& rig) { rig.held()->x = 2880; };
  const Case cases[] = {
      {"undisturbed", 0, nullptr, 2},
      {"moved before the second check", 1, move_left, 4},
      {"moved before the third check", 2, move_left, 5},
      {"primary changed before the second check", 1, steal_primary, 4},
      {"placed over the main monitor", 1, cover_main, 4},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.on_wait = [&](Rig& r) {
      // Waits count from 1, so the undisturbed case with 0 never matches, and its empty function
      // is not called.
      if (r.waits == c.disturb_after_wait && c.disturb) c.disturb(r);
    };
    VirtualCaptureDisplayStatus s{};
    ASSERT_EQ(rig.layer.start(&s), 0) << c.name;
    EXPECT_EQ(rig.waits, c.waits) << c.name;
    // Every repair ends at the place of an undisturbed start: 2880 - 2800 = 80.
    EXPECT_EQ(rig.held()->x, 80) << c.name;
    EXPECT_TRUE(rig.server.find(11)->primary) << c.name;
    EXPECT_EQ(s.exactMode, 1) << c.name;
  }
}

// A monitor that never settles: after 200 checks the start gives up and deletes it.
TEST(VirtualCaptureDisplayLayer, AMonitorThatNeverSettlesIsReleasedWithMinusNine) {
  Rig rig;
  // Another client moves it off its place between every two checks.
  rig.on_wait = [](Rig& r) {
    if (r.held()) r.held()->x = 0;
  };
  VirtualCaptureDisplayStatus s{};
  ASSERT_EQ(rig.layer.start(&s), -9);
  // 200 checks have 199 waits between them, as none follows the last.
  EXPECT_EQ(rig.waits, kMaxChecks - 1);
  // rfind with position 0 matches only at the start, which makes this a prefix test. The flags all
  // read well because only x is wrong, and x is not part of the text.
  EXPECT_EQ(text(rig.layer).rfind("the virtual display appeared but failed mode or placement attestation (displayID=900 "
                                  "online=1 active=1 main=0 builtIn=0 mirrored=0 terminated=0 logical=1400x900 "
                                  "physical=2800x1800 frame=1400x900 scale=2.000 refresh=60.000 vendor=",
                                  0),
            0u)
      << text(rig.layer);
  EXPECT_NE(text(rig.layer).find("name=Framewell Retina Capture hidpi=1 identity=1 nonReference=1)"), std::string::npos);
  EXPECT_EQ(rig.held(), nullptr);
  EXPECT_EQ(s.retainedByProcess, 0);
  // The monitor is gone, but the record still names the one that failed.
  EXPECT_EQ(s.displayId, kAtom);
}

// A stop whose monitor stays listed answers -2 and keeps reporting the id until it goes.
TEST(VirtualCaptureDisplayLayer, AStopThatTimesOutKeepsTheIdUntilTheMonitorGoes) {
  Rig rig;
  VirtualCaptureDisplayStatus s{};
  ASSERT_EQ(rig.layer.start(&s), 0);
  // The server now accepts deletions without carrying them out.
  rig.server.ignore_deletes = true;
  const int waits = rig.waits;
  EXPECT_EQ(rig.layer.stop(&s), -2);
  // One more than in a failed start: stop waits after its last check too.
  EXPECT_EQ(rig.waits - waits, kMaxChecks);
  EXPECT_EQ(text(rig.layer), "CoreGraphics has not yet removed the released virtual display");
  ASSERT_EQ(rig.layer.status(&s), 0);
  EXPECT_EQ(s.displayId, kAtom);
  EXPECT_EQ(s.online, 1);
  // For a released id active simply follows online; the full attestation is not applied to it.
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.retainedByProcess, 0);
  std::erase_if(rig.server.table, [](const points::Monitor& m) { return m.atom == kAtom; });
  ASSERT_EQ(rig.layer.status(&s), 0);
  // This status is the one that notices the removal, so it still names the id; only the next one
  // answers 0.
  EXPECT_EQ(s.displayId, kAtom);
  EXPECT_EQ(s.online, 0);
  ASSERT_EQ(rig.layer.status(&s), 0);
  EXPECT_EQ(s.displayId, 0u);
}

// A held monitor removed by another client counts as terminated until it is stopped.
TEST(VirtualCaptureDisplayLayer, AMonitorRemovedBehindItsBackIsTerminated) {
  Rig rig;
  VirtualCaptureDisplayStatus s{};
  ASSERT_EQ(rig.layer.start(&s), 0);
  // Taken out of the table directly, so the layer still believes it holds the monitor.
  std::erase_if(rig.server.table, [](const points::Monitor& m) { return m.atom == kAtom; });
  ASSERT_EQ(rig.layer.status(&s), 0);
  EXPECT_EQ(s.retainedByProcess, 1);
  EXPECT_EQ(s.terminationObserved, 1);
  EXPECT_EQ(s.active, 0);
  EXPECT_EQ(s.exactMode, 0);
  // The lost monitor still counts as held, so a new one is refused until stop clears it.
  EXPECT_EQ(rig.layer.start(&s), -2);
  ASSERT_EQ(rig.layer.stop(&s), 0);
  ASSERT_EQ(rig.layer.status(&s), 0);
  EXPECT_EQ(s.terminationObserved, 0);
  ASSERT_EQ(rig.layer.start(&s), 0);
  EXPECT_EQ(s.exactMode, 1);
}

// A monitor of the name left by an earlier process is deleted before the new one is set.
TEST(VirtualCaptureDisplayLayer, AStaleMonitorOfTheNameIsReplaced) {
  Rig rig;
  // Its size and place differ from those of the new monitor, so the checks below can tell the two
  // apart. At x 0 it would also leave no room if it counted as the leftmost monitor; the layer
  // leaves its own atom out.
  rig.server.table.push_back(points::Monitor{std::string(points::kVirtualMonitorName), kAtom, 0, 0, 2000, 1000, false,
                                             false, 0, 0, 0});
  VirtualCaptureDisplayStatus s{};
  ASSERT_EQ(rig.layer.start(&s), 0) << text(rig.layer);
  // The name must appear exactly once: the old entry is replaced, not joined by a second.
  EXPECT_EQ(std::count_if(rig.server.table.begin(), rig.server.table.end(),
                          [](const points::Monitor& m) { return m.atom == kAtom; }),
            1);
  EXPECT_EQ(rig.held()->x, 80);
  EXPECT_EQ(rig.held()->width, 2800u);
}

// The exit path deletes the held monitor.
TEST(VirtualCaptureDisplayLayer, ReleaseAtExitDeletesTheHeldMonitor) {
  Rig rig;
  VirtualCaptureDisplayStatus s{};
  ASSERT_EQ(rig.layer.start(&s), 0);
  // No wait is involved, so the monitor has to be gone as soon as the call returns.
  rig.layer.release_at_exit();
  EXPECT_EQ(rig.held(), nullptr);
}

}  // namespace
}  // namespace fw::native::virtual_display
