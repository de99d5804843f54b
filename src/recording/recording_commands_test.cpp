/*
 * Sends commands with JSON bodies through a real router on a fake runtime and compares the
 * answers, written out as text. The fake runtime runs queued tasks when run_tasks is called, which
 * lets the test see whether a command answered inside the call or later from a task.
 */
#include "recording/recording_commands.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "shell/test_runtime.h"

namespace fw::recording {
namespace {

using fw::shell::testing::AnswerLog;
using fw::shell::testing::describe;
using fw::shell::testing::FakeRuntime;

struct Rig {
  FakeRuntime runtime;
  fw::shell::Router router{runtime};
  AnswerLog log;
  // Registered without an emitter, so notify_recording_started answers null and sends no event.
  Rig() { EXPECT_TRUE(register_commands(router)); }

  std::string call(const char* name, const char* body) {
    fw::shell::Invocation invocation{name, "main", *json::parse(body), log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    runtime.run_tasks();
    // Needs an answer in the log: back() on an empty one is undefined. The body must be valid JSON
    // too, as the parse result is dereferenced unchecked.
    return describe(log.answers.back());
  }

  // A command whose file work is queued for the blocking pool: nothing answers inside the call.
  std::string call_off_main(const char* name, const char* body) {
    // The earlier count tells a new answer from one left by a previous command.
    const std::size_t before = log.answers.size();
    fw::shell::Invocation invocation{name, "main", *json::parse(body), log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    EXPECT_EQ(log.answers.size(), before) << name << " answers inside the call";
    runtime.run_tasks();
    return log.answers.size() > before ? describe(log.answers.back()) : "";
  }
};

// The commands through the real router: argument texts, answers, the start's reading of options and
// the stop and notification without a take.
TEST(RecordingCommands, ThroughTheRouter) {
  Rig rig;
  // All zeros are accepted: fps is raised to 1 and each side to 2, which makes one macroblock.
  EXPECT_EQ(rig.call("h264_capture_plan", R"({"width": 0, "height": 0, "fps": 0})"),
            R"(value: {"inputWidth":0,"inputHeight":0,"inputFps":1,"normalizedWidth":2,"normalizedHeight":2,)"
            R"("outputWidth":2,"outputHeight":2,"inputMacroblocks":1,"outputMacroblocks":1,)"
            R"("maxFrameMacroblocks":36864,"maxMacroblocksPerSecond":2073600,"maxAllowedMacroblocks":36864,)"
            R"("capped":false,"outputLevel52Safe":true,"inputWouldExceedLevel52":false,"scale":1.0})");
  EXPECT_EQ(rig.call("h264_capture_plan", R"({"width": 1920.5, "height": 0, "fps": 0})"),
            "error: invalid args `width` for command `h264_capture_plan`: invalid type: floating point `1920.5`, expected u32");
  EXPECT_EQ(rig.call("h264_capture_plan", R"({"width": -1, "fps": 0})"),
            "error: invalid args `width` for command `h264_capture_plan`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(rig.call("h264_capture_plan", R"({"width": 1, "fps": 0})"), "error: command h264_capture_plan missing required key height");

  EXPECT_EQ(rig.call("start_recording", R"({"options": {"fps": 60.0, "show_cursor": true}})"),
            "error: invalid args `options` for command `start_recording`: invalid type: floating point `60.0`, expected u32");
  EXPECT_EQ(rig.call("stop_recording", "{}"), "error: No recording in progress");
  EXPECT_EQ(rig.call("notify_recording_started", "{}"), "value: null");

  EXPECT_EQ(rig.call_off_main("load_cursor_data", R"({"path": "/nonexistent/cursors.json"})"),
            "error: Cursor data file not found: /nonexistent/cursors.json");
  // A missing key file counts as no events, unlike the missing cursor file above, which is an
  // error.
  EXPECT_EQ(rig.call_off_main("load_key_data", R"({"path": "/nonexistent/keys.json"})"), R"(value: {"events":[]})");
  // Uses call(), since the wrong path type is refused inside the call and no file work is queued.
  EXPECT_EQ(rig.call("load_key_data", R"({"path": 5})"),
            "error: invalid args `path` for command `load_key_data`: invalid type: integer `5`, expected a string");

  char pattern[] = "/tmp/fw-commands-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // command reads it.
  std::ofstream(dir / "cursors.json") << R"([{"x": 1, "y": 2, "timestamp": 3, "event_type": "position"}])";
  const std::string body = R"({"path": ")" + (dir / "cursors.json").string() + "\"}";
  // A bare array carries no size, so the reply has 1920 by 1080.
  EXPECT_EQ(rig.call_off_main("load_cursor_data", body.c_str()),
            R"(value: {"positions":[{"x":1.0,"y":2.0,"timestamp":3,"event_type":"position"}],"width":1920.0,"height":1080.0})");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fw::recording
