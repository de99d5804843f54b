#include "shell/page_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fw::shell {
namespace {

namespace fs = std::filesystem;

// A library folder with a bundle, links that leave it, a sibling whose name only begins like it, and
// an outside folder with a file the user chose and one a page should never reach.
class PageScopeTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("fw-page-scope-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(library() / "Take.framewell" / "recording");
    fs::create_directories(root_ / "library2");
    fs::create_directories(root_ / "outside" / "picked");
    fs::create_directories(root_ / "agent" / "out");
    std::ofstream(root_ / "outside" / "secret.txt") << "s";
    std::ofstream(root_ / "outside" / "chosen.mp4") << "c";
    std::ofstream(library() / "Take.framewell" / "recording" / "a.mp4") << "a";
    fs::create_symlink(root_ / "outside" / "secret.txt", library() / "escape.txt");
    fs::create_directory_symlink(root_ / "outside", library() / "escape-dir");
    fs::create_symlink(root_ / "outside" / "not-yet.txt", library() / "dangling.txt");
    fs::create_symlink("../outside/secret.txt", library() / "relative-escape.txt");
    fs::create_directory_symlink(library() / "Take.framewell", root_ / "outside" / "into-library");
    fs::create_symlink(library() / "loop-b", library() / "loop-a");
    fs::create_symlink(library() / "loop-a", library() / "loop-b");

    scope_.add_roots([this] { return std::vector<fs::path>{library()}; });
    scope_.grant_choice(root_ / "outside" / "chosen.mp4");
    scope_.grant_choice(root_ / "outside" / "picked");
    scope_.grant_choice(root_ / "outside" / "saved-as.mp4");  // a save dialog's new name
    scope_.grant_for_window("editor-1", root_ / "agent" / "out" / "export.mp4");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path library() const { return root_ / "library"; }

  fs::path root_;
  PageScope scope_;
};

TEST_F(PageScopeTest, AdmitsOnlyWhatTheRulesName) {
  const struct {
    std::string path;  // below the test folder unless absolute
    std::string label;
    bool inside;
  } cases[] = {
      {"library", "main", true},
      {"library/Take.framewell/recording/a.mp4", "main", true},
      {"library/Take.framewell/saves/new.json", "main", true},  // missing parts below a root
      {"library/new/deeper/../x", "main", true},
      {"library/../outside/secret.txt", "main", false},
      {"library/Take.framewell/../../outside/secret.txt", "main", false},
      {"library/missing/../../outside/secret.txt", "main", false},  // ".." past a missing folder
      {"library/escape.txt", "main", false},                     // a link out of the library
      {"library/escape-dir/secret.txt", "main", false},
      {"library/dangling.txt", "main", false},                   // a dangling link: its target decides
      {"library/relative-escape.txt", "main", false},
      {"library/loop-a", "main", false},                         // links without end
      {"library2/x", "main", false},                             // a sibling that only begins alike
      {"outside/into-library/recording/a.mp4", "main", true},    // a link into the library
      {"outside/secret.txt", "main", false},
      {"outside/chosen.mp4", "main", true},                      // a chosen file, by itself
      {"outside/chosen.mp4/../secret.txt", "main", false},
      {"outside/saved-as.mp4", "main", true},
      {"outside/picked/any/file", "main", true},                 // a chosen folder, all below it
      {"outside", "main", false},
      {"agent/out/other.mp4", "editor-1", true},                 // the agent's folder, for its editor
      {"agent/out/other.mp4", "editor-2", false},
      {"agent/out/../secret", "editor-1", false},
      {"/etc/passwd", "main", false},
      {"/etc/ssh/x", "main", false},
      {"/", "main", false},
  };
  for (const auto& c : cases) {
    const fs::path p = c.path.front() == '/' ? fs::path(c.path) : root_ / c.path;
    EXPECT_EQ(scope_.contains(p, c.label), c.inside) << c.path << " from " << c.label;
  }
}

TEST_F(PageScopeTest, ResolvesThroughLinksAndFoldsTheMissingRest) {
  const fs::path real = fs::canonical(root_);
  EXPECT_EQ(resolve_scope_path(root_ / "library" / "escape.txt"), real / "outside" / "secret.txt");
  EXPECT_EQ(resolve_scope_path(root_ / "library" / "dangling.txt"), real / "outside" / "not-yet.txt");
  EXPECT_EQ(resolve_scope_path(root_ / "library" / "a" / "b" / ".." / "c"), real / "library" / "a" / "c");
  EXPECT_EQ(resolve_scope_path(root_ / "library" / "loop-a"), std::nullopt);
  EXPECT_TRUE(lies_within(real / "library" / "x", real / "library"));
  EXPECT_FALSE(lies_within(real / "library2", real / "library"));
}

TEST_F(PageScopeTest, ForgetsAWindowsAgentFolders) {
  const fs::path inside = root_ / "agent" / "out" / "x.mp4";
  ASSERT_TRUE(scope_.contains(inside, "editor-1"));
  scope_.forget_window("editor-1");
  EXPECT_FALSE(scope_.contains(inside, "editor-1"));
}

TEST(AgentNamedPaths, TakesEveryAbsolutePathAtAnyDepth) {
  const json::Value args = {{"outputPath", "/a/b.mp4"}, {"object", {{"source", "/m/box.glb"}, {"name", "Box"}}},
                            {"items", {"/c", "relative", 3}}, {"projectPath", "rel"}, {"root", "/"}};
  std::vector<fs::path> paths = agent_named_paths(args);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<fs::path>{"/a/b.mp4", "/c", "/m/box.glb"}));
  EXPECT_TRUE(agent_named_paths(json::Value(nullptr)).empty());
}

}  // namespace
}  // namespace fw::shell
