// The virtual capture display's commands over a scripted native layer: the status object, the error
// texts, the start's checks and size choice, and the close-idle refusals.
#include "agent_bridge/virtual_display_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/fake_bridge_host.h"

namespace fw::agent_bridge {
namespace {

// Baseline that passes every exactness check, so a test changes a single fact and sees its effect
// alone. The braces zero the fields not set here, which leaves terminationObserved and frameY at
// 0.
VirtualCaptureDisplayStatus running_record() {
  VirtualCaptureDisplayStatus s{};
  s.supported = s.retainedByProcess = s.active = s.online = s.displayActive = s.hiDPI = s.stableIdentity = 1;
  s.nonReference = s.exactMode = 1;
  s.displayId = 900;
  // With width 1400 the frame spans x from -1400 to 0, directly left of the origin, so it does not
  // cover (0, 0).
  s.frameX = -1400;
  s.frameWidth = 1400;
  s.frameHeight = 900;
  s.logicalWidth = 1400;
  s.logicalHeight = 900;
  s.physicalWidth = 2800;
  s.physicalHeight = 1800;
  s.scale = 2;
  s.refreshHz = 60;
  s.vendorId = 1;
  s.productId = 2;
  s.serialNumber = 3;
  return s;
}

// A native layer that answers `code` and `record`, remembering the requested size.
struct ScriptedNative {
  int code = 0;
  VirtualCaptureDisplayStatus record = running_record();
  std::string error;
  // The default origin display differs from both the 1400x900 fallback and the sizes the cases ask
  // for, so the recorded request shows which source was used.
  std::optional<std::pair<double, double>> origin{{1512, 982}};
  // Stays empty until a start reaches the native layer, which keeps "not called" distinct from a
  // request for 0 by 0.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> requested;
  // Counts starts, status reads and stops together; reading the error text or the origin display
  // does not count.
  int calls = 0;

  // The closures hold this object's address and read its fields at call time, so it must outlive
  // the ports, and a test may change code, record or error between calls.
  VirtualDisplayNative ports() {
    VirtualDisplayNative n;
    n.start_sized = [this](std::uint32_t w, std::uint32_t h, VirtualCaptureDisplayStatus* s) {
      ++calls;
      requested = {w, h};
      *s = record;
      return code;
    };
    // Status and stop share a closure, so the script answers both alike and cannot tell which of
    // them ran.
    n.status = n.stop = [this](VirtualCaptureDisplayStatus* s) {
      ++calls;
      *s = record;
      return code;
    };
    // The pointer belongs to the error string and is good only until that string changes or dies.
    n.last_error = [this] { return error.c_str(); };
    n.origin_display_size = [this] { return origin; };
    return n;
  }
};

// Each case alters the running record a little. Lack of support beats flags that otherwise say
// running; a display the process still holds but that is no longer exact is faulted; one it has
// let go is stopped, even while active and online are still 1.
TEST(VirtualDisplayStatusJson, LifecycleFollowsSupportActivityAndRetention) {
  struct Case {
    const char* name;
    void (*change)(VirtualCaptureDisplayStatus&);
    const char* lifecycle;
  };
  const Case cases[] = {
      {"running", [](VirtualCaptureDisplayStatus&) {}, "running"},
      {"unsupported wins", [](VirtualCaptureDisplayStatus& s) { s.supported = 0; }, "unsupported"},
      {"held but not exact", [](VirtualCaptureDisplayStatus& s) { s.exactMode = 0; }, "faulted"},
      {"held and terminated",
       [](VirtualCaptureDisplayStatus& s) {
         // retainedByProcess stays 1 here, and that is what separates this fault from a plain
         // stop.
         s.active = 0;
         s.terminationObserved = 1;
       },
       "faulted"},
      {"released, still listed",
       [](VirtualCaptureDisplayStatus& s) {
         s.retainedByProcess = 0;
         s.exactMode = 0;
       },
       "stopped"},
      {"nothing", [](VirtualCaptureDisplayStatus& s) { s = VirtualCaptureDisplayStatus{}; s.supported = 1; }, "stopped"},
  };
  for (const Case& c : cases) {
    // A fresh record for each case keeps an earlier change from leaking into the next one.
    VirtualCaptureDisplayStatus s = running_record();
    c.change(s);
    EXPECT_EQ(virtual_capture_display_status_json(s, "status")["lifecycle"], c.lifecycle) << c.name;
  }
}

// Compares the whole written text, so an added, dropped or renamed key fails the test, as does a
// count written as a float or the reverse: logical height is 1080 but frame height is 900.0.
TEST(VirtualDisplayStatusJson, MembersKeyByKey) {
  VirtualCaptureDisplayStatus s = running_record();
  // 1920x1080 over 3840x2160 turns both exact size attestations false, yet the scale of 2 still
  // holds, so exact2xScale stays true and the lifecycle stays running.
  s.logicalWidth = 1920;
  s.logicalHeight = 1080;
  s.physicalWidth = 3840;
  s.physicalHeight = 2160;
  // JSON has no NaN or infinity, so both must come out as null. The infinite refresh rate must
  // also turn exact60Hz false.
  s.frameY = std::numeric_limits<double>::quiet_NaN();
  s.refreshHz = std::numeric_limits<double>::infinity();
  const json::Value v = virtual_capture_display_status_json(s, "start");
  EXPECT_EQ(json::write(v),
            R"({"active":true,"applicationActivationRequested":false,"attestation":{"exact1400x900Logical":false,)"
            R"("exact2800x1800Physical":false,"exact2xScale":true,"exact60Hz":false,"exactMode":true,"hiDPI":true,)"
            R"("nonReference":true,"stableIdentity":true},"backgroundOnly":true,"displayId":900,)"
            R"("displayState":{"active":true,"builtIn":false,"main":false,"mirrored":false,"nonReference":true,)"
            R"("online":true},"firstStartMayPresentSystemDisplayUi":true,"focusRequested":false,)"
            R"("frame":{"height":900.0,"width":1400.0,"x":-1400.0,"y":null},"hiDPI":true,)"
            R"("identity":{"productId":2,"serialNumber":3,"stable":true,"vendorId":1},"lifecycle":"running",)"
            R"("logical":{"height":1080,"width":1920},"name":"Framewell Retina Capture","operation":"start",)"
            R"("physical":{"height":2160,"width":3840},"refreshHz":null,"retainedByProcess":true,)"
            R"("retention":"process-static-until-explicit-stop-or-process-exit","scale":2.0,"supported":true,)"
            R"("terminationObserved":false,"windowOrderingRequested":false})");
  // Id 0 stands for no display and is written as null, not as a number.
  s.displayId = 0;
  EXPECT_TRUE(virtual_capture_display_status_json(s, "status")["displayId"].is_null());
}

// Native text is trimmed before the code is appended, and text that is empty, only whitespace or
// null gives way to the fallback. A byte that is not valid UTF-8 becomes U+FFFD, the three bytes
// EF BF BD, so the message can still be written as JSON.
TEST(VirtualDisplayErrorText, NativeTextAndCodeOrTheFallback) {
  struct Case {
    int code;
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {-2, "CoreGraphics has not yet removed the released virtual display",
       "CoreGraphics has not yet removed the released virtual display (native code -2)"},
      {-3, "  padded \n", "padded (native code -3)"},
      {-4, "", "native virtual capture display operation failed (-4)"},
      {-4, " \t\n", "native virtual capture display operation failed (-4)"},
      {-4, nullptr, "native virtual capture display operation failed (-4)"},
      {-8, "bad \xff byte", "bad \xEF\xBF\xBD byte (native code -8)"},
  };
  for (const Case& c : cases) EXPECT_EQ(virtual_capture_display_error_text(c.code, c.text), c.expected) << c.code;
}

// A size counts only when both halves are given, and 0 counts as given. With width 1920 alone the
// width is dropped and the origin display's 1512 by 982.5 is asked for as 1512 by 982. With no
// display at the origin the request is 1400 by 900.
TEST(VirtualDisplayStart, ChecksThePromptChoosesTheSizeAndRequiresTheAttestation) {
  using Args = AgentVirtualCaptureDisplayStartArgs;
  struct Case {
    const char* name;
    Args args;
    std::optional<std::pair<double, double>> origin;
    // Empty means that the native start must not be reached at all.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> requested;
  };
  const Case cases[] = {
      {"both sizes", {true, 1920, 1080}, std::pair{1512.0, 982.0}, std::pair{1920u, 1080u}},
      {"both zero", {true, 0, 0}, std::pair{1512.0, 982.0}, std::pair{0u, 0u}},
      {"width only: the display at the origin", {true, 1920, std::nullopt}, std::pair{1512.0, 982.5},
       std::pair{1512u, 982u}},
      {"nothing at the origin", {true, std::nullopt, std::nullopt}, std::nullopt, std::pair{1400u, 900u}},
      {"prompt refused", {false, 1920, 1080}, std::pair{1512.0, 982.0}, std::nullopt},
  };
  for (const Case& c : cases) {
    ScriptedNative native;
    native.origin = c.origin;
    const auto answer = start_virtual_capture_display(c.args, native.ports());
    EXPECT_EQ(native.requested, c.requested) << c.name;
    if (!c.args.allow_system_display_prompt) {
      // The prompt check comes before any native start, status or stop, so a refusal cannot bring
      // up system UI.
      EXPECT_EQ(native.calls, 0) << c.name;
      EXPECT_EQ(answer.error(),
                "virtual capture display start requires allowSystemDisplayPrompt=true because macOS may show one-time "
                "system display UI");
      continue;
    }
    // The streamed error() is evaluated only when the assertion fails; on a successful answer
    // there is no error to read.
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ((*answer)["operation"], "start");
    EXPECT_EQ((*answer)["allowSystemDisplayPrompt"], true);
  }

  // A nonzero code decides the answer even though the scripted record still describes a perfect
  // display.
  ScriptedNative failing;
  failing.code = -8;
  failing.error = "CoreGraphics rejected the fixed 1400x900 HiDPI virtual display settings";
  EXPECT_EQ(start_virtual_capture_display({true, 1, 1}, failing.ports()).error(),
            "CoreGraphics rejected the fixed 1400x900 HiDPI virtual display settings (native code -8)");
  // The reverse case: the code is 0 but the record is not exact, so the start is still refused,
  // with a text that carries no native code.
  ScriptedNative inexact;
  inexact.record.exactMode = 0;
  EXPECT_EQ(start_virtual_capture_display({true, 1, 1}, inexact.ports()).error(),
            "native virtual capture display start returned without exact Retina attestation");
}

// The record keeps displayId 900 while online is 0, so a leftover id must not stop the answer from
// saying removed.
TEST(VirtualDisplayStop, AnswersRemovedFromTheOnlineFlag) {
  ScriptedNative native;
  native.record = VirtualCaptureDisplayStatus{};
  native.record.supported = 1;
  native.record.displayId = 900;
  auto stopped = stop_virtual_capture_display(native.ports());
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["removed"], true);
  EXPECT_EQ((*stopped)["lifecycle"], "stopped");
  // The record still says offline, but the failing code wins and no status object is returned.
  native.code = -2;
  native.error = "CoreGraphics has not yet removed the released virtual display";
  EXPECT_EQ(stop_virtual_capture_display(native.ports()).error(),
            "CoreGraphics has not yet removed the released virtual display (native code -2)");
}

// The prompt flag is required and must be a real boolean. A null size reads as absent, a negative
// one is refused, and an array is read by position, so [true, 1920] gives the flag and the width.
TEST(VirtualDisplayStartArgs, RefuseMissingPromptAndForeignKeys) {
  struct Case {
    const char* args;
    bool ok;
  };
  for (const Case& c : {Case{R"({"allowSystemDisplayPrompt":true})", true},
                        Case{R"({"allowSystemDisplayPrompt":true,"logicalWidth":null,"logicalHeight":900})", true},
                        Case{R"([true, 1920])", true}, Case{R"({})", false}, Case{R"({"logicalWidth":1920})", false},
                        Case{R"({"allowSystemDisplayPrompt":true,"scale":2})", false},
                        Case{R"({"allowSystemDisplayPrompt":true,"logicalWidth":-1})", false},
                        Case{R"({"allowSystemDisplayPrompt":"yes"})", false}}) {
    EXPECT_EQ(AgentVirtualCaptureDisplayStartArgs::read_json(*json::parse(c.args)).has_value(), c.ok) << c.args;
  }
  EXPECT_EQ(AgentVirtualCaptureDisplayStartArgs::read_json(*json::parse("{}")).error(),
            "missing field `allowSystemDisplayPrompt`");
}

// All three obstacles are present at the first call and are cleared one at a time, so each message
// proves that its check runs before the later ones.
TEST(CloseIdleInstance, RefusesInOrderThenExitsAfterTheReply) {
  testing::FakeBridgeHost host;
  ScriptedNative native;
  host.neighbours.status = json::Value{{"recording", true}};
  host.labels = {"main", "editor-1"};
  EXPECT_EQ(close_idle_instance(host, native.ports()).outcome.error(),
            "This instance is recording; finish its take before closing it");
  host.neighbours.status = json::Value{{"recording", false}};
  EXPECT_EQ(close_idle_instance(host, native.ports()).outcome.error(),
            "This instance has an editor or auxiliary window open; save and close its work before closing the instance");
  host.labels = {"main"};
  EXPECT_EQ(close_idle_instance(host, native.ports()).outcome.error(),
            "This instance retains the capture display; release the unused display before closing its owner");
  // The window and recording checks now pass, so a failed status read is what blocks closing. The
  // scripted error text is empty, hence the fallback message.
  native.code = -1;
  EXPECT_EQ(close_idle_instance(host, native.ports()).outcome.error(),
            "native virtual capture display operation failed (-1)");
  native.code = 0;
  // Only active is cleared; the record still says retained and online, and the close is accepted,
  // so active is the flag that decides.
  native.record.active = 0;
  NativeAnswer answer = close_idle_instance(host, native.ports());
  ASSERT_TRUE(answer.outcome);
  EXPECT_EQ((*answer.outcome)["closing"], true);
  EXPECT_EQ((*answer.outcome)["instanceId"], agent_instance_id());
  ASSERT_TRUE(answer.after_reply);
  EXPECT_EQ(host.exits, 0);  // nothing exits before the reply is written
}

}  // namespace
}  // namespace fw::agent_bridge
