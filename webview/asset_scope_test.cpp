/*
 * Checks the glob matcher, the variable substitution and the path folding on plain strings, then
 * AssetScope on a real folder tree with a symbolic link. The string tests need no files; the last
 * one creates and removes its own folder.
 */
#include "webview/asset_scope.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace webview {
namespace {

namespace fs = std::filesystem;

TEST(GlobMatches, Table) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  // The rows come in pairs around a boundary: "PicturesX" shows that the slash before "**" must
  // match, and "/a//.png" that "?" refuses a slash.
  const Case cases[] = {
      {"/home/u/Pictures/**", "/home/u/Pictures/a.png", true},
      {"/home/u/Pictures/**", "/home/u/Pictures/x/y/.hidden.png", true},
      {"/home/u/Pictures/**", "/home/u/PicturesX/a.png", false},
      {"/home/u/Pictures/**", "/home/u/Picture", false},
      {"/home/u/Pictures/**", "/home/u/Documents/a.png", false},
      {"/a/*.png", "/a/b.png", true},
      {"/a/*.png", "/a/b/c.png", false},
      {"/a/**/c.png", "/a/c.png", true},
      {"/a/**/c.png", "/a/b/d/c.png", true},
      {"/a/**/c.png", "/a/b/d/x.png", false},
      {"/a/?.png", "/a/b.png", true},
      {"/a/?.png", "/a//.png", false},
      {"/a/[bc].png", "/a/c.png", true},
      {"/a/[!bc].png", "/a/c.png", false},
      {"/a/[a-c]x", "/a/bx", true},
      {"/a/[a-c]x", "/a/dx", false},
      {"/exact/file.mp4", "/exact/file.mp4", true},
      {"/exact/file.mp4", "/exact/file.mp4x", false},
      {"overlay-*", "overlay-1", true},
      {"overlay-*", "overlayx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_matches(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
}

TEST(ResolveScopeGlob, UnconfiguredFolderDropsItsGlob) {
  const std::map<std::string, std::string> vars{
      {"PICTURE", "/home/u/Pictures/"}, {"VIDEO", ""}, {"APPDATA", "relative/dir"}, {"ROOT", "/"}};
  EXPECT_EQ(resolve_scope_glob("$PICTURE/**", vars), "/home/u/Pictures/**");
  EXPECT_EQ(resolve_scope_glob("$VIDEO/**", vars), std::nullopt);     // empty, not "/**"
  EXPECT_EQ(resolve_scope_glob("$DOWNLOAD/**", vars), std::nullopt);  // unknown
  EXPECT_EQ(resolve_scope_glob("$APPDATA/x/**", vars), std::nullopt);  // not absolute
  EXPECT_EQ(resolve_scope_glob("/tmp/x/**", vars), "/tmp/x/**");
  EXPECT_EQ(resolve_scope_glob("tmp/x/**", vars), std::nullopt);
}

TEST(NormalizePath, FoldsDotsAndSlashes) {
  EXPECT_EQ(normalize_path("/a/./b/../c"), "/a/c");
  EXPECT_EQ(normalize_path("//a///b/"), "/a/b");
  // Each ".." at the root is dropped, so the path cannot climb above "/".
  EXPECT_EQ(normalize_path("/../../etc"), "/etc");
  EXPECT_EQ(normalize_path("/"), "/");
}

// Scope decisions on real folders: the scope is matched against canonical paths, and a glob whose
// folder is reached through a symbolic link still covers the files behind it.
TEST(AssetScope, CanonicalPathsAndSymlinkedFolders) {
  const fs::path root = fs::temp_directory_path() / ("webview-scope-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "real/Pictures");
  fs::create_directories(root / "secret");
  std::ofstream(root / "real/Pictures/a.png") << "a";
  std::ofstream(root / "secret/s.txt") << "s";
  fs::create_directory_symlink(root / "real/Pictures", root / "Pictures");
  // contains expects canonical paths, and the temporary folder may itself be reached through a
  // link.
  const std::string canonical_root = fs::canonical(root).string();

  AssetScope scope;
  // The prefix "Pictures" is a link to "real/Pictures", so a second glob for the real folder is
  // stored. That one matches a.png below, whose path never mentions the link.
  EXPECT_TRUE(scope.allow((root / "Pictures/**").string()));
  EXPECT_FALSE(scope.allow("relative/**"));
  EXPECT_TRUE(scope.contains(canonical_root + "/real/Pictures/a.png"));
  EXPECT_FALSE(scope.contains(canonical_root + "/secret/s.txt"));

  // The same path was refused just above, so the change in the answer comes from this glob alone.
  scope.allow(canonical_root + "/secret/*.txt");  // grows at run time
  EXPECT_TRUE(scope.contains(canonical_root + "/secret/s.txt"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace webview
