/*
 * Checks the folder lookups against a controlled environment and a real folder on disk. The
 * fixture points HOME at a fresh temporary folder and clears the XDG base variables and TMPDIR, so
 * the answers don't depend on the settings of the machine. Tests then change a variable or write a
 * user-dirs.dirs file and compare the path that comes back, which works only while the lookups
 * read both anew on a call. The environment belongs to the whole process, so these tests must not
 * run beside threads that use it.
 */
#include "common/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace fw::paths {
namespace {

namespace fs = std::filesystem;

// Sets or unsets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  void set(const std::string& name, std::optional<std::string> value) {
    // Only the first change of a name records the old value. HOME is set in SetUp and again by a
    // test, and still returns to what it was before SetUp.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      // nullopt marks a variable that did not exist, kept apart from one that was empty. The text
      // is copied because a later setenv may invalidate the pointer from getenv.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array, and home_ can
    // take the name only after the call.
    char pattern[] = "/tmp/fw-paths-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
    env_.set("HOME", home_.string());
    for (auto name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "TMPDIR"}) {
      env_.set(name, std::nullopt);
    }
  }
  void TearDown() override { fs::remove_all(home_); }

  void write_user_dirs(const std::string& text) {
    // With XDG_CONFIG_HOME unset by SetUp, this is the folder the lookup falls back to. The
    // temporary stream closes at the end of its statement, so the text is written before a lookup
    // opens the file.
    fs::create_directories(home_ / ".config");
    std::ofstream(home_ / ".config/user-dirs.dirs") << text;
  }

  fs::path home_;
  // TearDown runs before the members are destroyed, so the folder is removed first and the
  // variables are restored after it.
  ScopedEnv env_;
};

// XDG base folders count only when absolute; unset, empty and relative values fall back under home.
TEST_F(PathsTest, XdgBaseFoldersFollowAbsoluteValuesOnly) {
  struct Case {
    const char* variable;
    std::optional<path> (*get)();
    const char* fallback;
  };
  const Case cases[] = {
      {"XDG_DATA_HOME", data_dir, ".local/share"},
      {"XDG_CACHE_HOME", cache_dir, ".cache"},
      {"XDG_STATE_HOME", state_dir, ".local/state"},
      {"XDG_CONFIG_HOME", config_dir, ".config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    env_.set(c.variable, std::nullopt);
    EXPECT_EQ(c.get(), home_ / c.fallback);
    env_.set(c.variable, "");
    EXPECT_EQ(c.get(), home_ / c.fallback);
    env_.set(c.variable, "relative/dir");
    EXPECT_EQ(c.get(), home_ / c.fallback);
    env_.set(c.variable, "/elsewhere/x");
    EXPECT_EQ(c.get(), path("/elsewhere/x"));
  }
}

// Without a usable HOME the user database answers.
TEST_F(PathsTest, HomeFallsBackToUserDatabaseWhenUnsetOrEmpty) {
  passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // Unset and empty are tried separately, since getenv answers null for one and "" for the other.
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    env_.set("HOME", value);
    EXPECT_EQ(home_dir(), path(entry->pw_dir));
    EXPECT_EQ(cache_dir(), path(entry->pw_dir) / ".cache");
  }
}

TEST_F(PathsTest, UserFoldersDefaultUnderHome) {
  EXPECT_EQ(videos_dir(), home_ / "Videos");
  EXPECT_EQ(pictures_dir(), home_ / "Pictures");
  EXPECT_EQ(downloads_dir(), home_ / "Downloads");
}

// user-dirs.dirs: "$HOME/…" and absolute values are taken; comments, relative values and other keys
// are not.
TEST_F(PathsTest, UserFoldersComeFromUserDirsFile) {
  write_user_dirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
      "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
      "XDG_DOWNLOAD_DIR=\"Downloads-relative\"\n"
      "XDG_VIDEOS_DIRX=\"/wrong\"\n");
  // The XDG_VIDEOS_DIRX line follows the real key, so a lookup that matched keys by prefix could
  // answer /wrong here.
  EXPECT_EQ(videos_dir(), home_ / "Filme");
  EXPECT_EQ(pictures_dir(), path("/srv/pictures"));
  EXPECT_EQ(downloads_dir(), home_ / "Downloads");
}

TEST_F(PathsTest, UserDirsFileIsReadFromXdgConfigHome) {
  fs::path config = home_ / "cfg";
  fs::create_directories(config);
  // Nothing is written to the default .config folder, so Incoming can only come from the folder
  // named by the variable.
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
  env_.set("XDG_CONFIG_HOME", config.string());
  EXPECT_EQ(downloads_dir(), home_ / "Incoming");
}

TEST_F(PathsTest, TempDirTakesAbsoluteTmpdirOnly) {
  EXPECT_EQ(temp_dir(), path("/tmp"));
  env_.set("TMPDIR", "relative");
  EXPECT_EQ(temp_dir(), path("/tmp"));
  env_.set("TMPDIR", "/var/tmp");
  EXPECT_EQ(temp_dir(), path("/var/tmp"));
}

}  // namespace
}  // namespace fw::paths
