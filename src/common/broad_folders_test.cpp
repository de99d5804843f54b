#include "common/broad_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace fw {
namespace {

namespace fs = std::filesystem;

// The rule over a table of folders, with the guarded folders where an XDG setup puts them.
TEST(TooBroadToGrant, RefusesTheRootItsChildrenAndTheGuardedFoldersWithTheirAncestors) {
  const GuardedFolders guarded{fs::path("/srv/u/home"), fs::path("/srv/u/home/.local/share"),
                               fs::path("/srv/u/home/.config"), fs::path("/var/cache/u"),
                               fs::path("/srv/u/home/.local/state")};
  const struct {
    const char* folder;
    bool refused;
  } cases[] = {
      {"/", true},
      {"/tmp", true},
      {"/tmp/", true},
      {"/usr", true},
      {"/srv/u", true},                          // the home folder's parent
      {"/srv/u/home", true},                     // the home folder
      {"/srv/u/home/", true},
      {"/srv/u/home/Videos/..", true},           // ".." back to the home folder
      {"/srv/u/home/.local", true},              // ancestor of data and state
      {"/srv/u/home/.local/share", true},        // the data folder itself
      {"/srv/u/home/.config", true},
      {"/var/cache", true},                      // ancestor of the cache folder
      {"/srv/u/home/Videos", false},
      {"/srv/u/home/.local/share/app.framewell", false},
      {"/srv/u/home/.ssh", false},
      {"/tmp/x", false},
      {"/srv/u/homework", false},                // a sibling that shares a prefix
  };
  for (const auto& c : cases) EXPECT_EQ(too_broad_to_grant(c.folder, guarded), c.refused) << c.folder;
}

// A guarded folder reached through a symbolic link is guarded in its resolved form too.
TEST(TooBroadToGrant, GuardsTheResolvedFormOfAGuardedFolder) {
  const fs::path root = fs::temp_directory_path() / ("fw-broad-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "real" / "home");
  fs::create_directory_symlink(root / "real", root / "link");
  const GuardedFolders guarded{root / "link" / "home"};
  EXPECT_TRUE(too_broad_to_grant(fs::canonical(root / "real" / "home"), guarded));
  EXPECT_TRUE(too_broad_to_grant(root / "link" / "home", guarded));
  EXPECT_FALSE(too_broad_to_grant(root / "real" / "home" / "Videos", guarded));
  fs::remove_all(root);
}

}  // namespace
}  // namespace fw
