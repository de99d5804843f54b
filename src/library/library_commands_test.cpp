/*
 * Drives the library commands through a real router on a fake runtime and compares the text of
 * what they answer. A command body goes into the router, its answer lands in a log, and a helper
 * checks whether that happened inside the call or after the queued tasks were run. The cases build
 * on one another: a save must exist before it is listed, loaded and deleted, and a cached entry
 * before it is read, pruned and cleared. Both tests work on real temporary folders.
 */
#include "library/library_commands.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "library/library_test_support.h"
#include "shell/test_runtime.h"

namespace fw::library {
namespace {

using shell::testing::AnswerLog;
using shell::testing::describe;
using shell::testing::FakeRuntime;
using testing::TempFolder;
using testing::write_file;

// The router is built from `runtime`, so `runtime` has to stay declared above it: members are
// constructed in declaration order. Both callbacks are empty here, which registration accepts.
struct Rig {
  FakeRuntime runtime;
  shell::Router router{runtime};
  AnswerLog log;
  Rig() { EXPECT_TRUE(register_commands(router, {}, {})); }

  // For commands that answer before dispatch returns. Gives the text of the newest answer, or an
  // empty string when none came, so a silent command fails the comparison instead of reading an
  // empty log.
  std::string call(const char* name, const json::Value& body) {
    const std::size_t before = log.answers.size();
    shell::Invocation invocation{name, "main", body, log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    EXPECT_EQ(log.answers.size(), before + 1) << name << " answers inside the call";
    return log.answers.size() > before ? describe(log.answers.back()) : "";
  }

  // A command whose work is queued for the blocking pool: nothing answers inside the call.
  std::string call_off_main(const char* name, const json::Value& body) {
    const std::size_t before = log.answers.size();
    shell::Invocation invocation{name, "main", body, log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    EXPECT_EQ(log.answers.size(), before) << name << " answers inside the call";
    // One task per command: a second queued task would fail here even if the answer were right.
    EXPECT_EQ(runtime.run_tasks(), 1) << name;
    EXPECT_EQ(log.answers.size(), before + 1) << name;
    return log.answers.size() > before ? describe(log.answers.back()) : "";
  }
};

// The commands through the real router: its argument texts, then each command's answer.
TEST(LibraryCommands, ThroughTheRouter) {
  Rig rig;
  EXPECT_FALSE(register_commands(rig.router, {}, {}));  // registered once
  // Argument errors are answered inside the call even for the commands that otherwise use the
  // pool, so these go through `call` and not `call_off_main`.
  EXPECT_EQ(rig.call("load_framewell_project", json::Value::object()),
            "error: command load_framewell_project missing required key path");
  EXPECT_EQ(rig.call("save_project_state", {{"path", "/p"}, {"data", "{}"}}),
            "error: command save_project_state missing required key manual");
  EXPECT_EQ(rig.call("load_project_save", {{"path", "/p"}, {"timestamp", 1.5}}),
            "error: invalid args `timestamp` for command `load_project_save`: invalid type: floating point `1.5`, expected i64");

  TempFolder root;
  const std::string b = root.path().string();
  EXPECT_EQ(rig.call_off_main("load_framewell_project", {{"path", b}}), "error: No recording/metadata.json found in " + b);
  // No height is given, so the answer below falls back to 0.0, and the whole number 3 comes back
  // as 3.0.
  write_file(root / "screenshot/metadata.json", R"({"width": 3})");
  write_file(root / "screenshot/screenshot.png", "png");
  EXPECT_EQ(rig.call_off_main("load_framewell_project", {{"path", b}}),
            R"(value: {"cursorUnionBox":null,"extraImages":[],"filePath":")" + b +
                R"(/screenshot/screenshot.png","height":0.0,"kind":"screenshot","projectDir":")" + b +
                R"(","recordingArea":null,"sourceAreas":[],"width":3.0})");

  const std::string saved = rig.call("save_project_state", {{"path", b}, {"data", R"({"b":1,"a":2})"}, {"manual", true}, {"label", nullptr}});
  ASSERT_TRUE(saved.starts_with(R"(value: {"timestamp":)")) << saved;
  // 75 is the length of the compact record that `load_project_save` answers below: 62 bytes of
  // keys, values and braces plus a 13-digit timestamp. The data passed in is just 13 of them.
  EXPECT_TRUE(saved.ends_with(R"(,"manual":true,"sizeBytes":75,"label":null})")) << saved;
  // 20 is the length of `value: {"timestamp":`, so this cuts out the digits up to the first comma.
  // The stamp differs on each run and is reused in the expectations below.
  const std::string stamp = saved.substr(20, saved.find(',') - 20);
  EXPECT_EQ(rig.call_off_main("list_project_saves", {{"path", b}}),
            R"(value: [{"timestamp":)" + stamp + R"(,"manual":true,"sizeBytes":75,"label":null}])");
  // Timestamp 0 is not the stamp of the save, yet the one existing save is answered. The data went
  // in with `b` first and comes back with its keys sorted.
  EXPECT_EQ(rig.call_off_main("load_project_save", {{"path", b}, {"timestamp", 0}}),
            R"(value: {"data":{"a":2,"b":1},"label":null,"manual":true,"timestamp":)" + stamp + "}");
  EXPECT_EQ(rig.call("delete_project_save", {{"path", b}, {"timestamp", std::stoll(stamp)}}), "value: null");
  EXPECT_EQ(rig.call_off_main("list_project_saves", {{"path", b}}), "value: []");
}

// The cache commands' answers: bytes as arrays of numbers, the records' key orders, the scan as a
// task that answers from the blocking pool after widening the scope.
TEST(LibraryCommands, CachesAndTheScan) {
  Rig rig;
  TempFolder root;
  const std::string b = root.path().string();
  const json::Value thumb = {{"bundle", b}, {"layer", "pixi"}, {"resolution", "2x2"}, {"frame", 3}, {"hash", "0123abcd"}};
  // A miss is a null value, not an error.
  EXPECT_EQ(rig.call("cache_get", thumb), "value: null");
  json::Value put = thumb;
  put["webpBytes"] = {0, 255, 7};
  EXPECT_EQ(rig.call("cache_put", put), "value: null");
  EXPECT_EQ(rig.call("cache_get", thumb), "value: [0,255,7]");
  // The stored frame is 3, beyond the end frame 2, so nothing is removed and the entry is still
  // there for the prune below to count.
  EXPECT_EQ(rig.call("cache_invalidate", {{"bundle", b}, {"layer", "pixi"}, {"resolution", "2x2"}, {"endFrame", 2}}),
            "value: 0");
  // With a null age the entry is kept; its 3 bytes are the three numbers put above.
  EXPECT_EQ(rig.call("cache_prune", {{"bundle", b}, {"maxAgeSeconds", nullptr}}),
            R"(value: {"deleted_files":0,"deleted_bytes":0,"kept_files":1,"kept_bytes":3})");
  EXPECT_EQ(rig.call("thumbnail_sprite_cache_put",
                     {{"bundle", b}, {"key", "k"}, {"imageBytes", {1}}, {"meta", {{"z", 1}, {"a", nullptr}}}}),
            "value: null");
  EXPECT_EQ(rig.call("thumbnail_sprite_cache_get", {{"bundle", b}, {"key", "k"}}),
            R"(value: {"image_bytes":[1],"meta":{"a":null,"z":1}})");
  EXPECT_EQ(rig.call("thumbnail_sprite_cache_put", {{"bundle", b}, {"key", "k"}, {"imageBytes", {1}}}),
            "error: command thumbnail_sprite_cache_put missing required key meta");
  // Clearing reaches the sprite entries too: key `k` was readable above and is null afterwards.
  EXPECT_EQ(rig.call("cache_clear_all", {{"bundle", b}}), "value: null");
  EXPECT_EQ(rig.call("thumbnail_sprite_cache_get", {{"bundle", b}, {"key", "k"}}), "value: null");

  ::setenv("FRAMEWELL_LIBRARY_ROOT", b.c_str(), 1);
  // A second router, because the rig's was registered without a scope callback. The callback holds
  // `allowed` by reference, so the vector is declared first and outlives it.
  std::vector<std::string> allowed;
  shell::testing::FakeRuntime runtime;
  shell::Router router{runtime};
  ASSERT_TRUE(register_commands(router, [&allowed](const std::filesystem::path& p) -> std::expected<void, std::string> {
    allowed.push_back(p.filename());
    return {};
  }, {}));
  AnswerLog log;
  shell::Invocation scan{"list_framewell_files", "main", json::Value::object(), log.responder()};
  ASSERT_TRUE(router.dispatch_app_command(scan));
  EXPECT_TRUE(log.answers.empty());
  runtime.run_tasks();
  ASSERT_EQ(log.answers.size(), 1u);
  EXPECT_EQ(describe(log.answers[0]), "value: []");
  // Last path parts of the folders below the configured root, in the order in which the scope
  // widening visits the kinds.
  EXPECT_EQ(allowed, (std::vector<std::string>{"Projects", "Screenshot Projects", "Videos", "Images"}));
  ::unsetenv("FRAMEWELL_LIBRARY_ROOT");
}

}  // namespace
}  // namespace fw::library
