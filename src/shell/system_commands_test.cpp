#include "shell/system_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "shell/test_runtime.h"

namespace fw::shell {
namespace {

namespace fs = std::filesystem;

TEST(DiskSpaceAnswer, UsesBinaryGigabytesInFixedOrder) {
  EXPECT_EQ(json::write(disk_space_answer(2'621'440, 5'242'880, 4096)),
            R"({"available_bytes":10737418240,"total_bytes":21474836480,"available_gb":10.0})");
}

// The folders an asset grant adds, and the ones refused as too broad.
TEST(AssetFoldersFor, FollowsFolderFileAndLinkRules) {
  const fs::path root = fs::temp_directory_path() / ("fw-scope-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "real" / "sub");
  std::ofstream(root / "real" / "c.png") << "x";
  fs::create_directory_symlink(root / "real", root / "link");
  const fs::path home = root / "home";
  fs::create_directories(home);
  const fs::path canon = fs::canonical(root);

  using Folders = std::vector<fs::path>;
  EXPECT_EQ(*asset_folders_for(root / "real" / "c.png", home), (Folders{root / "real"}));
  EXPECT_EQ(*asset_folders_for(root / "real" / "sub", home), (Folders{root / "real" / "sub"}));
  EXPECT_EQ(*asset_folders_for(root / "real" / "missing.png", home), (Folders{root / "real"}));
  EXPECT_EQ(*asset_folders_for(root / "link" / "c.png", home), (Folders{canon / "real", root / "link"}));
  EXPECT_EQ(asset_folders_for("/", home).error(), "No parent directory for /");
  EXPECT_EQ(asset_folders_for("", home).error(), "No parent directory for ");
  EXPECT_EQ(asset_folders_for("/nothing", home).error(), "Failed to allow asset access for /: folder too broad");
  EXPECT_EQ(asset_folders_for(home, home).error(),
            "Failed to allow asset access for " + home.string() + ": folder too broad");
  EXPECT_EQ(*asset_folders_for(home / "x.png", std::nullopt), (Folders{home}));
  fs::remove_all(root);
}

TEST(OpenerArgument, IsAFileUriSoNoTextReadsAsAnOption) {
  EXPECT_EQ(opener_argument_for("/tmp/a b"), "file:///tmp/a%20b");
  const auto relative = opener_argument_for("--help");
  EXPECT_TRUE(relative.starts_with("file:///")) << relative;
  EXPECT_TRUE(relative.ends_with("/--help")) << relative;
}

// copy_image_file_to_clipboard: the file is deleted only after a successful write with cleanup.
TEST(CopyImageFileToClipboard, DeletesOnlyAfterASuccessfulWrite) {
  const fs::path file = fs::temp_directory_path() / ("fw-clip-" + std::to_string(::getpid()) + ".png");
  const struct {
    bool decodes, writes;
    const char* args;
    std::string answer;
    bool file_stays;
  } cases[] = {
      {true, true, R"({"path":"P","cleanup":true})", "value: null", false},
      {true, true, R"({"path":"P","cleanup":null})", "value: null", true},
      {true, true, R"({"path":"P"})", "value: null", true},
      {false, true, R"({"path":"P","cleanup":true})", "error: Failed to read P: bad image", true},
      {true, false, R"({"path":"P","cleanup":true})", "error: Failed to write image to clipboard: no clipboard", true},
  };
  for (const auto& c : cases) {
    std::ofstream(file) << "x";
    testing::FakeRuntime runtime;
    Router router(runtime);
    SystemHost host;
    host.decode_image = [&](const fs::path&) -> std::expected<RgbaImage, std::string> {
      if (!c.decodes) return std::unexpected(std::string("bad image"));
      return RgbaImage{1, 1, {1, 2, 3, 4}};
    };
    host.write_clipboard_image = [&](const RgbaImage&) -> std::expected<void, std::string> {
      if (!c.writes) return std::unexpected(std::string("no clipboard"));
      return {};
    };
    register_system_commands(router, host);
    std::string args = c.args;
    args.replace(args.find('P'), 1, file.string());
    testing::AnswerLog log;
    Invocation invocation{.command = "copy_image_file_to_clipboard",
                          .window_label = "main",
                          .body = *json::parse(args),
                          .responder = log.responder()};
    ASSERT_TRUE(router.dispatch_app_command(invocation));
    runtime.run_tasks();
    ASSERT_EQ(log.answers.size(), 1u) << c.args;
    std::string expected = c.answer;
    if (auto at = expected.find('P'); at != std::string::npos && !c.decodes) expected.replace(at, 1, file.string());
    EXPECT_EQ(testing::describe(log.answers[0]), expected) << c.args;
    EXPECT_EQ(fs::exists(file), c.file_stays) << c.args;
  }
  fs::remove(file);
}

}  // namespace
}  // namespace fw::shell
