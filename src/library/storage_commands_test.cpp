/*
 * Runs the storage commands through a real router on a fake runtime, with home, data, config and
 * library folders redirected into a temporary folder. The fixture registers the commands with
 * callbacks that only record their paths. Its call helper sends one command and returns the answer
 * as text such as "value: true" or "error: ...". The tests compare that text, then check the files
 * written and the recorded paths.
 */
#include "library/storage_commands.h"

#include <gtest/gtest.h>

#include "library/storage_test_support.h"
#include "shell/test_runtime.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;
using shell::Invocation;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// The commands as the router runs them: answer shapes, the asset step of uploads, the Downloads
// folder of the environment, and argument errors before any work.
class StorageCommands : public ::testing::Test {
 protected:
  StorageCommands() {
    StorageHost host;
    // The path is recorded before the error is considered, so a refused upload is also listed in
    // allowed.
    host.allow_asset_access = [this](const fs::path& path) -> std::expected<void, std::string> {
      allowed.push_back(path);
      if (asset_error) return std::unexpected(*asset_error);
      return {};
    };
    // Nothing is moved: the item stays where it is, and only the request is noted.
    host.trash = [this](const fs::path& item) -> std::expected<void, std::string> {
      trashed.push_back(item);
      return {};
    };
    EXPECT_TRUE(register_storage_commands(router, std::move(host)));
  }

  // Dispatch alone need not produce the answer, so the runtime's queued tasks are run before the
  // log is read. Any number of answers other than one is returned as a count, which then fails the
  // caller's comparison.
  std::string call(const std::string& command, const json::Value& args) {
    shell::testing::AnswerLog log;
    Invocation invocation{.command = command, .window_label = "main", .body = args, .responder = log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    runtime.run_tasks();
    return log.answers.size() == 1 ? shell::testing::describe(log.answers[0]) : "answers: " + std::to_string(log.answers.size());
  }

  // Comes first because the variables below take their values from it. Members are destroyed in
  // reverse order, so the environment is restored before the folder is removed.
  TempDir dir;
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv data{"XDG_DATA_HOME", (dir / "home/.local/share").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "home/.config").string()};
  ScopedEnv root{"FRAMEWELL_LIBRARY_ROOT", (dir / "library").string()};
  // Unset, so that a value from the developer's own environment cannot reach the tests.
  ScopedEnv video{"FRAMEWELL_VIDEO_EXPORT_DIRECTORY", std::nullopt};
  shell::testing::FakeRuntime runtime;
  // Built on the runtime, which must therefore be declared before it.
  shell::Router router{runtime};
  std::vector<fs::path> allowed;
  std::vector<fs::path> trashed;
  // When set, the asset callback fails with this text.
  std::optional<std::string> asset_error;
};

TEST_F(StorageCommands, AnswersPathsAndObjectsAndOpensUploadFolders) {
  EXPECT_EQ(call("local_path_exists", {{"path", dir.path().string()}}), "value: true");

  const std::string bundle = (dir / "Demo.framewell").string();
  const std::string saved = call("save_upload_media_to_disk", {{"fileName", "a.PNG"}, {"bytes", {1, 2}}, {"bundlePath", bundle}});
  // Only the beginning is compared, as the rest of the file name is not fixed by the test.
  ASSERT_TRUE(saved.starts_with("value: {\"filePath\":\"" + bundle + "/uploads/a-")) << saved;
  ASSERT_EQ(allowed.size(), 1u);
  EXPECT_EQ(allowed[0].parent_path(), fs::path(bundle) / "uploads");

  asset_error = "Failed to allow asset access for /x: folder too broad";
  // No bundlePath, so the file goes to the local uploads folder; an empty byte list is accepted.
  EXPECT_EQ(call("save_upload_media_to_disk", {{"fileName", "b.png"}, {"bytes", json::Value::array()}}),
            "error: Failed to allow asset access for /x: folder too broad");
  EXPECT_EQ(testing::entries(dir / "home/.local/share/app.framewell/local-uploads").size(), 1u) << "the file stays";

  // A null extension counts as none given, and the name ends in ".webm".
  const std::string audio = call("save_inline_audio_to_project", {{"recordingDir", (dir / "rec").string()}, {"bytes", {7}}, {"extension", nullptr}});
  EXPECT_TRUE(audio.starts_with("value: \"" + (dir / "rec/inline-audio-").string())) << audio;
  EXPECT_TRUE(audio.ends_with(".webm\"")) << audio;
}

TEST_F(StorageCommands, SavesIntoTheConfiguredDownloadsFolder) {
  write_file(dir / "home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  // The configured folder does not exist yet, and the command fails instead of creating it.
  EXPECT_TRUE(call("save_file", {{"data", {104, 105}}, {"filename", "a.txt"}}).starts_with("error: Failed to save file: "));
  fs::create_directories(dir / "home/Fetched");
  EXPECT_EQ(call("save_file", {{"data", {104, 105}}, {"filename", "a.txt"}}),
            "value: \"" + (dir / "home/Fetched/a.txt").string() + "\"");
  EXPECT_EQ(testing::read_file(dir / "home/Fetched/a.txt"), "hi");
  // Bytes arrive as JSON numbers from 0 to 255, so 256 is refused while the arguments are read.
  EXPECT_EQ(call("save_file", {{"data", {256}}, {"filename", "b.txt"}}),
            "error: invalid args `data` for command `save_file`: invalid value: integer `256`, expected u8");
}

TEST_F(StorageCommands, TrashesOnlyInsideTheLibraryFolders) {
  // Writing this file also creates the project folder that is trashed next.
  write_file(dir / "library/Projects/Take.framewell/recording/metadata.json", "{}");
  write_file(dir / "home/keep.txt", "k");
  EXPECT_EQ(call("delete_browser_item", {{"path", (dir / "library/Projects/Take.framewell").string()}}), "value: null");
  EXPECT_EQ(call("delete_browser_item", {{"path", (dir / "home/keep.txt").string()}}),
            "error: Refusing to trash an item outside the library: " + fs::canonical(dir / "home/keep.txt").string());
  // The folder that holds the projects is refused as well, though it lies in the library root.
  EXPECT_EQ(call("delete_browser_item", {{"path", (dir / "library/Projects").string()}}),
            "error: Refusing to trash an item outside the library: " + fs::canonical(dir / "library/Projects").string());
  // Only the accepted item reached the callback, as a canonical path. It can still be resolved
  // here because the fake trash left it in place.
  EXPECT_EQ(trashed, std::vector<fs::path>{fs::canonical(dir / "library/Projects/Take.framewell")});
}

}  // namespace
}  // namespace fw::library
