// The router's contract with pages: name matching, argument reading with the exact error texts,
// where each command runs, and exactly one answer per invocation.
#include "shell/router.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/panic.h"
#include "shell/inline_commands.h"
#include "shell/test_runtime.h"

namespace fw::shell {
namespace {

using testing::AnswerLog;
using testing::describe;
using testing::FakeRuntime;

// A router with the inline commands and probes that echo what their arguments decoded to.
struct Rig {
  // The router keeps a reference to the runtime, so the runtime is declared first: it is built
  // before the router and destroyed after it.
  FakeRuntime runtime;
  Router router{runtime};
  AnswerLog log;

  Rig() {
    register_inline_commands(router);
    // JSON integers reach this probe as doubles: {"x": 10, "y": -2} comes back as 10.0 and -2.0,
    // the declared type rather than the one sent.
    EXPECT_TRUE(router.register_handler("get_window_under_cursor", [](Call& call) -> Answer {
      return Reply(json::Value{{"x", call.args.get<double>("x")}, {"y", call.args.get<double>("y")}});
    }));
    // Reports only whether `cleanup` counts as present, so an explicit null can be told apart from
    // true.
    EXPECT_TRUE(router.register_handler("copy_image_file_to_clipboard", [](Call& call) -> Answer {
      return Reply(json::Value{{"cleanupGiven", call.args.has("cleanup")}});
    }));
    EXPECT_TRUE(router.register_handler("close_camera_preview", [](Call& call) -> Answer {
      return Reply(json::Value(call.args.get<std::uint32_t>("index")));
    }));
    EXPECT_TRUE(router.register_handler("add_composition_frame_raw", [](Call& call) -> Answer {
      const Bytes* raw = std::get_if<Bytes>(&call.body);
      // The router passes a JSON body to a raw command without complaint, so the handler has to
      // refuse it; the `{}` row of the table ends here.
      if (raw == nullptr) return answer_error("Request body must be raw binary data");
      return Reply(*raw);  // echoes the frame untouched
    }));
    EXPECT_TRUE(router.register_handler("decode_audio_for_render", [](Call&) -> Answer {
      return Reply(Bytes{'R', 'I', 'F', 'F'});
    }));
  }

  // Dispatches, runs any task, and answers what reached the page ("not found" when the router
  // declined the name).
  std::string call(std::string_view command, Body body, std::string_view label = "main") {
    log.answers.clear();
    Invocation invocation{std::string(command), std::string(label), std::move(body), log.responder()};
    // dispatch_app_command() moves from the invocation only when it knows the name. After a false
    // return the responder is therefore still usable, and the caller needs it to send its own "not
    // found" answer.
    if (!router.dispatch_app_command(invocation)) {
      EXPECT_TRUE(invocation.responder.can_respond()) << "an unknown name leaves the invocation untouched";
      return "not found";
    }
    // A sync command has already answered here; an async one answers during this call. Running the
    // queue in both cases lets the helper ignore the command's mode.
    runtime.run_tasks();
    // ASSERT_* cannot be used in a function that returns a value, so a missing answer is recorded
    // here and the next line has to cope with the empty log.
    EXPECT_EQ(log.answers.size(), 1u) << command;
    return log.answers.empty() ? "no answer" : describe(log.answers.back());
  }
  // Takes text rather than a built value, because the spelling of a number matters: `3` is an
  // integer and passes as u32, while `3.0` is floating point and is refused.
  std::string call_json(std::string_view command, std::string_view arguments) {
    auto body = json::parse(arguments);
    EXPECT_TRUE(body) << arguments;
    return call(command, Body(std::move(*body)));
  }
};

// One request and the text expected back: what describe() makes of the answer, or "not found" for
// a declined name.
struct EdgeCase {
  const char* command;
  const char* arguments;  // JSON text exactly as a page sends it; nullptr: a raw body of 12 bytes
  const char* answer;
};

TEST(Router, EdgeCasesAnswerExactly) {
  // Rows without a handler end in "is not available yet", but only after their arguments were
  // read: for cache_put the bytes [82,256] fail on 256, while [82,73] get as far as the missing
  // handler. The u32 rows sit on the limit: 4294967295 is 2^32 - 1 and passes, 4294967296 does not
  // fit.
  const EdgeCase cases[] = {
      // Exact matching: no folding, trimming or prefixes; retired render names are not commands.
      {"get_arch", "{}", "value: \"x86_64\""},
      {"get_arch", R"({"x": 1})", "value: \"x86_64\""},
      {"Get_arch", "{}", "not found"},
      {"get_arch ", "{}", "not found"},
      {"get", "{}", "not found"},
      {"begin_webcodecs_render_output", "{}", "not found"},
      {"append_webcodecs_render_output", "{}", "not found"},
      {"finish_webcodecs_render", "{}", "not found"},
      {"update_webcodecs_render_progress", "{}", "not found"},
      // Missing keys, widths and JSON kinds of numbers.
      {"open_path", "{}", "error: command open_path missing required key path"},
      {"open_path", R"({"path": null})",
       "error: invalid args `path` for command `open_path`: invalid type: null, expected a string"},
      {"close_camera_preview", R"({"index": -1})",
       "error: invalid args `index` for command `close_camera_preview`: invalid value: integer `-1`, "
       "expected u32"},
      {"close_camera_preview", R"({"index": 4294967296})",
       "error: invalid args `index` for command `close_camera_preview`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"close_camera_preview", R"({"index": 3.0})",
       "error: invalid args `index` for command `close_camera_preview`: invalid type: floating point `3.0`, "
       "expected u32"},
      {"close_camera_preview", R"({"index": 3})", "value: 3"},
      {"close_camera_preview", R"({"index": 4294967295, "extra": "ignored"})", "value: 4294967295"},
      {"get_window_under_cursor", R"({"x": 10, "y": -2})", R"(value: {"x":10.0,"y":-2.0})"},
      {"get_window_under_cursor", R"({"x": "10", "y": 0})",
       "error: invalid args `x` for command `get_window_under_cursor`: invalid type: string \"10\", expected "
       "f64"},
      // Optional null is absent.
      {"copy_image_file_to_clipboard", R"({"path": "/tmp/a.png", "cleanup": null})",
       R"(value: {"cleanupGiven":false})"},
      {"copy_image_file_to_clipboard", R"({"path": "/tmp/a.png", "cleanup": true})",
       R"(value: {"cleanupGiven":true})"},
      {"copy_image_file_to_clipboard", R"({"path": "/tmp/a.png", "cleanup": "yes"})",
       "error: invalid args `cleanup` for command `copy_image_file_to_clipboard`: invalid type: string "
       "\"yes\", "
       "expected a boolean"},
      // Bytes are arrays of 0..255.
      {"cache_put",
       R"({"bundle":"/b","layer":"l","resolution":"r","frame":1,"hash":"h","webpBytes":"UklGRg=="})",
       "error: invalid args `webpBytes` for command `cache_put`: invalid type: string \"UklGRg==\", expected "
       "a "
       "sequence"},
      {"cache_put",
       R"({"bundle":"/b","layer":"l","resolution":"r","frame":1,"hash":"h","webpBytes":[82,256]})",
       "error: invalid args `webpBytes` for command `cache_put`: invalid value: integer `256`, expected u8"},
      {"cache_put",
       R"({"bundle":"/b","layer":"l","resolution":"r","frame":1,"hash":"h","webpBytes":[82,73]})",
       "error: command cache_put is not available yet"},
      // The first failing key in reading order decides; later keys are not looked at.
      {"open_camera_preview", R"({"deviceId": "cam", "index": -1, "x": "left"})",
       "error: command open_camera_preview missing required key deviceName"},
      {"open_camera_preview", R"({"deviceId": "cam", "deviceName": "Cam", "index": 0, "x": 1.5, "y": "top"})",
       "error: invalid args `x` for command `open_camera_preview`: invalid type: floating point `1.5`, "
       "expected i32"},
      {"open_camera_preview", R"({"deviceId": "cam", "deviceName": "Cam", "index": 0, "x": 1, "y": 2})",
       "error: command open_camera_preview missing required key active"},
      // A known command whose owner has not landed reads its arguments first.
      {"open_path", R"({"path": "/tmp"})", "error: command open_path is not available yet"},
      {"start_recording", R"({"options": {"fps": 60}})",
       "error: command start_recording is not available yet"},
      {"start_recording", R"({})", "error: command start_recording missing required key options"},
      {"ensure_recording_posters", R"({"paths": ["/a", 2]})",
       "error: invalid args `paths` for command `ensure_recording_posters`: invalid type: integer `2`, "
       "expected a "
       "string"},
      // Raw bodies: keyed commands refuse them at their first key; raw commands get them untouched.
      {"open_path", nullptr,
       "error: command open_path expected a value for key path but the IPC call used a bytes payload"},
      {"get_arch", nullptr, "value: \"x86_64\""},
      {"add_composition_frame_raw", nullptr, "bytes: 12"},
      {"add_composition_frame_raw", "{}", "error: Request body must be raw binary data"},
      {"add_composition_audio_raw", nullptr, "error: command add_composition_audio_raw is not available yet"},
      {"decode_audio_for_render", R"({"sourcePath": "/a.wav"})", "bytes: 4"},
  };
  // One rig serves the whole table; that works since call() clears the log and runs the queued
  // task for each row.
  Rig rig;
  for (const EdgeCase& c : cases) {
    const std::string got =
        c.arguments ? rig.call_json(c.command, c.arguments) : rig.call(c.command, Body(Bytes(12, 0x7f)));
    EXPECT_EQ(got, c.answer) << c.command << " " << (c.arguments ? c.arguments : "<raw>");
  }
}

// Compares the bytes themselves, which the table cannot do because describe() shows just their
// number. The zero bytes at the front would end the frame early if it passed through a C string on
// its way.
TEST(Router, RawFrameReachesItsOwnerByteForByte) {
  Rig rig;
  // The first eight bytes read as a big-endian number: 0x03 * 256 + 0xe8 = 768 + 232 = 1000.
  const Bytes frame{0, 0, 0, 0, 0, 0, 0x03, 0xe8, 1, 2, 3, 4};  // t = 1000 ms, then 4 payload bytes
  Invocation invocation{"add_composition_frame_raw", "render-window", Body(frame), rig.log.responder()};
  ASSERT_TRUE(rig.router.dispatch_app_command(invocation));
  rig.runtime.run_tasks();
  ASSERT_EQ(rig.log.answers.size(), 1u);
  ASSERT_TRUE(rig.log.answers[0]);
  EXPECT_EQ(std::get<Bytes>(*rig.log.answers[0]), frame);
}

// The answers here are errors that need no handler, yet they too have to come from where the
// command's mode puts the work.
TEST(Router, SyncCommandsAnswerInsideTheCallAsyncOnesFromTheirTask) {
  Rig rig;
  // Sync: answered before dispatch returns, no task queued.
  Invocation sync{"close_camera_preview", "main", Body(json::Value{{"index", -1}}), rig.log.responder()};
  ASSERT_TRUE(rig.router.dispatch_app_command(sync));
  EXPECT_EQ(rig.log.answers.size(), 1u);
  EXPECT_EQ(rig.runtime.queued(), 0u);

  // Async with a bad argument: nothing until the task runs, then exactly one error.
  rig.log.answers.clear();
  // `y` is missing as well, but `x` is read first and its wrong type ends the reading, so one
  // error comes back.
  Invocation async{"get_window_under_cursor", "main", Body(json::Value{{"x", "10"}}), rig.log.responder()};
  // True means that the name is known and the invocation was taken; the bad argument shows up
  // later, in the task.
  ASSERT_TRUE(rig.router.dispatch_app_command(async));
  EXPECT_TRUE(rig.log.answers.empty());
  EXPECT_EQ(rig.runtime.queued(), 1u);
  EXPECT_EQ(rig.runtime.run_tasks(), 1);
  ASSERT_EQ(rig.log.answers.size(), 1u);
  EXPECT_EQ(describe(rig.log.answers[0]),
            "error: invalid args `x` for command `get_window_under_cursor`: invalid type: string \"10\", "
            "expected f64");

  // Async without a handler: "not available yet" also comes from the task.
  rig.log.answers.clear();
  Invocation unowned{"check_for_update", "main", Body(json::Value::object()), rig.log.responder()};
  ASSERT_TRUE(rig.router.dispatch_app_command(unowned));
  EXPECT_TRUE(rig.log.answers.empty());
  rig.runtime.run_tasks();
  ASSERT_EQ(rig.log.answers.size(), 1u);
  EXPECT_EQ(describe(rig.log.answers[0]), "error: command check_for_update is not available yet");
}

TEST(Router, CallerLabelIsInjectedNeverReadFromTheBody) {
  FakeRuntime runtime;
  Router router(runtime);
  std::string seen;
  ASSERT_TRUE(router.register_handler("recording_destination_details", [&seen](Call& call) -> Answer {
    seen = call.window_label;
    return answer_null();
  }));
  AnswerLog log;
  // The body carries the false label "main" under two keys; run() fills Call::window_label from
  // the invocation, so neither can replace it.
  Invocation invocation{"recording_destination_details", "recording-destination-7",
                        Body(json::Value{{"windowLabel", "main"}, {"label", "main"}}), log.responder()};
  // No task is run here, so `seen` is filled only if the handler ran inside this call.
  ASSERT_TRUE(router.dispatch_app_command(invocation));
  EXPECT_EQ(seen, "recording-destination-7");
}

// Covers three faults: reading an argument as the wrong type, throwing, and answering twice. The
// first two are caught by the guard in Router::run(), which answers through the responder it kept
// outside the handler; the third is stopped by the responder itself, as the router adds no answer
// of its own when a responding handler returns.
TEST(Router, OneAnswerEvenWhenAHandlerMisbehaves) {
  FakeRuntime runtime;
  Router router(runtime);
  ASSERT_TRUE(router.register_handler("open_path", [](Call& call) -> Answer {
    (void)call.args.get<bool>("path");  // wrong type: a handler fault
    return answer_null();
  }));
  ASSERT_TRUE(router.register_handler("local_path_exists",
                                      [](Call&) -> Answer { throw std::runtime_error("disk on fire"); }));
  ASSERT_TRUE(router.register_responding_handler("get_disk_space", [](Call, Responder responder) {
    responder.respond(Reply(json::Value(1)));
    responder.respond(Reply(json::Value(2)));  // dropped
  }));
  AnswerLog log;
  // The body is the same for the three commands, and no task is run: the answers have to arrive
  // inside the calls, so the log follows the order of the dispatches.
  auto dispatch = [&](const char* name) {
    Invocation invocation{name, "main", Body(json::Value{{"path", "/tmp"}}), log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
  };
  // The faults also reach the one panic hook, as every escaped exception does.
  std::vector<std::string> panics;
  // The hook outlives this scope unless it is cleared and captures a local by reference, so it has
  // to be reset before `panics` goes away; value_or keeps a panic without a message countable as
  // an empty text.
  set_panic_hook([&panics](const PanicInfo& info) { panics.emplace_back(info.message.value_or("")); });
  dispatch("open_path");
  dispatch("local_path_exists");
  dispatch("get_disk_space");
  set_panic_hook({});
  // Two entries, not three: the second answer of get_disk_space is dropped without a panic.
  EXPECT_EQ(panics, (std::vector<std::string>{"argument path of command open_path has another type", "disk on fire"}));
  ASSERT_EQ(log.answers.size(), 3u);
  EXPECT_EQ(describe(log.answers[0]),
            "error: command open_path failed: argument path of command open_path has another type");
  EXPECT_EQ(describe(log.answers[1]), "error: command local_path_exists failed: disk on fire");
  EXPECT_EQ(describe(log.answers[2]), "value: 1");
}

TEST(Router, RegistrationIsCheckedAgainstTheTable) {
  FakeRuntime runtime;
  Router router(runtime);
  auto null = [](Call&) -> Answer { return answer_null(); };
  // The trailing space makes this a different name; registering trims nothing, just as dispatching
  // does not.
  EXPECT_EQ(router.register_handler("get_arch ", null).error(),
            "register_handler: unknown command get_arch ");
  ASSERT_TRUE(router.register_handler("open_path", null));
  EXPECT_EQ(router.register_handler("open_path", null).error(),
            "register_handler: command open_path already has a handler");
  EXPECT_TRUE(router.has_handler("open_path"));
  EXPECT_FALSE(router.has_handler("quit_app"));
}

struct Selection {
  std::string label;
  // The error text travels to the page behind the "invalid args" prefix, as the `{}` case of the
  // next test expects.
  static json::Read<Selection> read(const json::Value& v) {
    if (!v.is_object() || !v.contains("label")) return std::unexpected("missing field `label`");
    return Selection{v["label"].get<std::string>()};
  }
};

TEST(Router, NamedRecordsAreReadByTheirOwnersReader) {
  FakeRuntime runtime;
  Router router(runtime);
  AnswerLog log;
  std::optional<std::string> first;
  std::size_t listed = 0;
  ASSERT_TRUE(router.register_handler("send_video_selection", [&](Call& call) -> Answer {
    // With no reader registered, the argument is plain JSON and get<Selection>() throws. The
    // failure is then the handler's, worded "command <name> failed", and not an argument error.
    first = call.args.get<Selection>("selection").label;
    return answer_null();
  }));
  ASSERT_TRUE(router.register_handler("capture_multiple_selections", [&](Call& call) -> Answer {
    // The reader is written for one record; for a list argument it is applied to the elements.
    listed = call.args.get<std::vector<Selection>>("selections").size();
    return answer_null();
  }));
  auto run = [&](const char* name, const char* args) {
    log.answers.clear();
    Invocation invocation{name, "overlay-0", Body(*json::parse(args)), log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    runtime.run_tasks();
    return log.answers.empty() ? std::string("no answer") : describe(log.answers.back());
  };
  // Before the owner registers a reader, a record is any JSON value.
  EXPECT_EQ(
      run("send_video_selection", R"({"selection": 5})"),
      "error: command send_video_selection failed: argument selection of command send_video_selection has "
      "another type");
  // run() consults the record readers on each call, so a reader added after the handlers takes
  // effect from the next invocation; the same handler that failed above now succeeds.
  router.register_record<Selection>("SelectionResult", &Selection::read);
  EXPECT_EQ(run("send_video_selection", R"({"selection": {"label": "s"}})"), "value: null");
  EXPECT_EQ(first, "s");
  EXPECT_EQ(run("send_video_selection", R"({"selection": {}})"),
            "error: invalid args `selection` for command `send_video_selection`: missing field `label`");
  EXPECT_EQ(run("capture_multiple_selections", R"({"selections": [{"label": "a"}, {"label": "b"}]})"),
            "value: null");
  EXPECT_EQ(listed, 2u);
}

}  // namespace
}  // namespace fw::shell
