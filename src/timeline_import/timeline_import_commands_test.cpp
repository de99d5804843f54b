/*
 * Drives the command through a real router and a fake runtime, from JSON arguments to the
 * described answer, covering a successful import, a refused bundle and a badly typed argument.
 */
#include "timeline_import/timeline_import_commands.h"

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "library/storage_test_support.h"
#include "shell/test_runtime.h"

namespace fw::timeline_import {
namespace {

namespace fs = std::filesystem;

// The import runs as one blocking job and answers an object in key order, or the job's error text.
TEST(TimelineImportCommand, AnswersTheMapFromItsBlockingJob) {
  library::testing::TempDir dir;
  fs::create_directories(dir / "P.framewell");
  library::testing::write_file(dir / "b.mp4", "b");
  library::testing::write_file(dir / "a.mp4", "a");
  shell::testing::FakeRuntime runtime;
  shell::Router router(runtime);
  ASSERT_TRUE(register_commands(router));
  const auto call = [&](const json::Value& args) {
    shell::testing::AnswerLog log;
    shell::Invocation invocation{.command = "copy_timeline_import_assets", .window_label = "main", .body = args,
                                 .responder = log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    // The queued job runs here, so the answer can be read from the log on the next line.
    runtime.run_tasks();
    return log.answers.size() == 1 ? shell::testing::describe(log.answers[0]) : std::string("no single answer");
  };
  const std::string media = (dir / "P.framewell/media/recordings/").string();
  const std::string b = (dir / "b.mp4").string(), a = (dir / "a.mp4").string();
  // Sent as b then a, answered as a then b: the order comes from the map's sorted keys.
  EXPECT_EQ(call({{"bundlePath", (dir / "P.framewell").string()}, {"sourcePaths", {b, a}}}),
            "value: {\"" + a + "\":\"" + media + sha256_hex("a") + ".mp4\",\"" + b + "\":\"" + media + sha256_hex("b") +
                ".mp4\"}");
  // The temporary folder lacks the bundle extension, which is an error even with nothing to
  // import.
  EXPECT_EQ(call({{"bundlePath", dir.path().string()}, {"sourcePaths", json::Value::array()}}),
            "error: Import destination must be an existing Framewell project");
  // Sixty characters end inside the command's name, so the rest of the message is not pinned.
  EXPECT_EQ(call({{"bundlePath", (dir / "P.framewell").string()}, {"sourcePaths", {1}}}).substr(0, 60),
            std::string("error: invalid args `sourcePaths` for command `copy_timeline_import_assets`: inval").substr(0, 60));
}

}  // namespace
}  // namespace fw::timeline_import
