/*
 * Exercises the disk-space answer, the folder-grant rules, the opener argument and the clipboard
 * command. The grant and clipboard tests work on real files in the temporary folder, with the
 * process id in their names so that parallel runs do not collide. The clipboard test follows a
 * command all the way: register, dispatch, run the queued task by hand, then compare the answer
 * and look at the file.
 */
#include "shell/system_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "shell/test_runtime.h"

namespace fw::shell {
namespace {

namespace fs = std::filesystem;

// 2,621,440 × 4096 is 10,737,418,240 bytes, or 10 × 2^30, hence 10.0. Comparing the written JSON
// text checks the key order as well as the values.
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
  // Only the home folder is listed, so the refusal of "/" below does not depend on an entry of its
  // own.
  const GuardedFolders guarded{home};

  using Folders = std::vector<fs::path>;
  EXPECT_EQ(*asset_folders_for(root / "real" / "c.png", guarded), (Folders{root / "real"}));
  EXPECT_EQ(*asset_folders_for(root / "real" / "sub", guarded), (Folders{root / "real" / "sub"}));
  // Nothing exists at this path, so it is handled like a file and its parent is granted.
  EXPECT_EQ(*asset_folders_for(root / "real" / "missing.png", guarded), (Folders{root / "real"}));
  // The written folder runs through the link, so its canonical form differs and must come first.
  EXPECT_EQ(*asset_folders_for(root / "link" / "c.png", guarded), (Folders{canon / "real", root / "link"}));
  EXPECT_EQ(asset_folders_for("/", guarded).error(), "No parent directory for /");
  EXPECT_EQ(asset_folders_for("", guarded).error(), "No parent directory for ");
  // Here the parent is "/" itself, so the answer is the breadth refusal and not the "No parent
  // directory" error that "/" gets.
  EXPECT_EQ(asset_folders_for("/nothing", guarded).error(), "Failed to allow asset access for /: folder too broad");
  EXPECT_EQ(asset_folders_for(home, guarded).error(),
            "Failed to allow asset access for " + home.string() + ": folder too broad");
  // The same home folder is granted once the guard list is empty, which shows that the refusal
  // above came from the list.
  EXPECT_EQ(*asset_folders_for(home / "x.png", GuardedFolders{}), (Folders{home}));
  fs::remove_all(root);
}

// Grant requests that try to open more than one folder of the user's: only the narrow ones pass.
TEST(AssetFoldersFor, RefusesEveryGrantBroaderThanOneFolder) {
  const std::string pid = std::to_string(::getpid());
  const fs::path root = fs::temp_directory_path() / ("fw-grants-" + pid);
  fs::remove_all(root);
  const fs::path home = root / "home";
  fs::create_directories(home / ".ssh");
  fs::create_directories(home / "Videos");
  std::ofstream(home / ".ssh" / "id_rsa") << "key";
  // The link sits outside the guarded tree, so its written form looks harmless and only the
  // canonical form reveals the home folder.
  const fs::path link = fs::temp_directory_path() / ("fw-grants-link-" + pid);
  fs::remove(link);
  fs::create_directory_symlink(home, link);
  const fs::path canon_home = fs::canonical(home);
  // The folders below home are never created. Canonicalising them fails, so the data folder case
  // is refused on its written form.
  const GuardedFolders guarded{home, home / ".local/share", home / ".config", home / ".cache", home / ".local/state"};
  const auto refused = [](const fs::path& folder) {
    return "Failed to allow asset access for " + folder.string() + ": folder too broad";
  };

  using Folders = std::vector<fs::path>;
  // A refusal names the form that failed first, and the canonical form is checked first. For
  // home/Videos/.. the expected text therefore names the resolved home, while plain file cases
  // name the folder as written. Percent-encoded slashes are not decoded, so that name stays a
  // single component directly below Videos.
  const struct {
    const char* name;
    fs::path path;
    std::expected<Folders, std::string> answer;
  } cases[] = {
      {"the root", "/", std::unexpected("No parent directory for /")},
      {"a missing file under /tmp", "/tmp/fw-grants-missing-" + pid, std::unexpected(refused("/tmp"))},
      {"a missing file under /home", "/home/fw-grants-missing-" + pid, std::unexpected(refused("/home"))},
      {"the home folder", home, std::unexpected(refused(home))},
      {"the home folder's parent", root, std::unexpected(refused(root))},
      {"a key below home", home / ".ssh" / "id_rsa", Folders{home / ".ssh"}},
      {"dot-dot back to home", home / "Videos" / "..", std::unexpected(refused(canon_home))},
      {"dot-dot past home", home / "Videos" / ".." / ".." / "x.png", std::unexpected(refused(fs::canonical(root)))},
      {"percent-encoded slashes stay one name", home / "Videos" / "..%2F..%2F..%2Fetc%2Fpasswd",
       Folders{home / "Videos"}},
      {"a link from /tmp to home", link / "x.png", std::unexpected(refused(canon_home))},
      {"the data folder", home / ".local/share/x.png", std::unexpected(refused(home / ".local/share"))},
  };
  for (const auto& c : cases) {
    // A canonical form that differs from the written one comes first; compare the written forms here.
    auto got = asset_folders_for(c.path, guarded);
    // Only a successful two-folder answer is trimmed; refusals are compared in full.
    if (got && got->size() == 2) got->erase(got->begin());
    EXPECT_EQ(got, c.answer) << c.name;
  }
  fs::remove(link);
  fs::remove_all(root);
}

TEST(OpenerArgument, IsAFileUriSoNoTextReadsAsAnOption) {
  EXPECT_EQ(opener_argument_for("/tmp/a b"), "file:///tmp/a%20b");
  // The working folder varies between runs, so only the two ends of the URI are fixed.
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
  // Each round writes the file again, since a successful cleanup in an earlier round deletes it,
  // and uses a new runtime and router.
  for (const auto& c : cases) {
    std::ofstream(file) << "x";
    testing::FakeRuntime runtime;
    Router router(runtime);
    SystemHost host;
    // Capturing `c` by reference is fine because the queued task runs within the same round.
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
    // The keys are lower case, so the first capital P is the placeholder for the real path.
    args.replace(args.find('P'), 1, file.string());
    testing::AnswerLog log;
    Invocation invocation{.command = "copy_image_file_to_clipboard",
                          .window_label = "main",
                          .body = *json::parse(args),
                          .responder = log.responder()};
    ASSERT_TRUE(router.dispatch_app_command(invocation));
    // The decode is only queued by the dispatch and runs here, so the answer can be counted right
    // after.
    runtime.run_tasks();
    ASSERT_EQ(log.answers.size(), 1u) << c.args;
    std::string expected = c.answer;
    // Among these answers only a decode error names the path, so only there is the placeholder
    // replaced.
    if (auto at = expected.find('P'); at != std::string::npos && !c.decodes) expected.replace(at, 1, file.string());
    EXPECT_EQ(testing::describe(log.answers[0]), expected) << c.args;
    EXPECT_EQ(fs::exists(file), c.file_stays) << c.args;
  }
  fs::remove(file);
}

}  // namespace
}  // namespace fw::shell
