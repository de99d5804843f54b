#include "library/library_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "library/library_test_support.h"
#include "shell/test_runtime.h"

namespace fw::library {
namespace {

using shell::testing::AnswerLog;
using shell::testing::describe;
using shell::testing::FakeRuntime;
using testing::TempFolder;
using testing::write_file;

struct Rig {
  FakeRuntime runtime;
  shell::Router router{runtime};
  AnswerLog log;
  Rig() { EXPECT_TRUE(register_commands(router)); }

  std::string call(const char* name, const json::Value& body) {
    shell::Invocation invocation{name, "main", body, log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    EXPECT_EQ(runtime.queued(), 0u) << name << " runs inside the call";
    return describe(log.answers.back());
  }
};

// The commands through the real router: its argument texts, then each command's answer.
TEST(LibraryCommands, ThroughTheRouter) {
  Rig rig;
  EXPECT_FALSE(register_commands(rig.router));  // registered once
  EXPECT_EQ(rig.call("load_framewell_project", json::Value::object()),
            "error: command load_framewell_project missing required key path");
  EXPECT_EQ(rig.call("save_project_state", {{"path", "/p"}, {"data", "{}"}}),
            "error: command save_project_state missing required key manual");
  EXPECT_EQ(rig.call("load_project_save", {{"path", "/p"}, {"timestamp", 1.5}}),
            "error: invalid args `timestamp` for command `load_project_save`: invalid type: floating point `1.5`, expected i64");

  TempFolder root;
  const std::string b = root.path().string();
  EXPECT_EQ(rig.call("load_framewell_project", {{"path", b}}), "error: No recording/metadata.json found in " + b);
  write_file(root / "screenshot/metadata.json", R"({"width": 3})");
  write_file(root / "screenshot/screenshot.png", "png");
  EXPECT_EQ(rig.call("load_framewell_project", {{"path", b}}),
            R"(value: {"cursorUnionBox":null,"extraImages":[],"filePath":")" + b +
                R"(/screenshot/screenshot.png","height":0.0,"kind":"screenshot","projectDir":")" + b +
                R"(","recordingArea":null,"sourceAreas":[],"width":3.0})");

  const std::string saved = rig.call("save_project_state", {{"path", b}, {"data", R"({"b":1,"a":2})"}, {"manual", true}, {"label", nullptr}});
  ASSERT_TRUE(saved.starts_with(R"(value: {"timestamp":)")) << saved;
  EXPECT_TRUE(saved.ends_with(R"(,"manual":true,"sizeBytes":75,"label":null})")) << saved;
  const std::string stamp = saved.substr(20, saved.find(',') - 20);
  EXPECT_EQ(rig.call("list_project_saves", {{"path", b}}),
            R"(value: [{"timestamp":)" + stamp + R"(,"manual":true,"sizeBytes":75,"label":null}])");
  EXPECT_EQ(rig.call("load_project_save", {{"path", b}, {"timestamp", 0}}),
            R"(value: {"data":{"a":2,"b":1},"label":null,"manual":true,"timestamp":)" + stamp + "}");
  EXPECT_EQ(rig.call("delete_project_save", {{"path", b}, {"timestamp", std::stoll(stamp)}}), "value: null");
  EXPECT_EQ(rig.call("list_project_saves", {{"path", b}}), "value: []");
}

}  // namespace
}  // namespace fw::library
