/*
 * Checks folder resolution against real directories in a throwaway home, steering it through the
 * environment. A table runs the four kinds through combinations of the two variables and the
 * user-dirs file; further tests cover a blocked path, two threads creating one folder, and
 * trimming. Paths are compared with the private home shortened to `~`, so expectations don't
 * depend on its random name. The environment belongs to the whole process, so the setup has to run
 * before a case sets its own variables.
 */
#include "library/library_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace fw::library {
namespace {

namespace fs = std::filesystem;

// A private home with its own XDG config folder; the variables under test are set per case.
struct Env {
  // The destructor removes the folder but leaves the variables set. That works because the
  // constructor sets or clears all four of them again for the next case.
  fs::path home;
  Env() {
    char pattern[] = "/tmp/fw-library-XXXXXX";
    // `mkdtemp` writes the final name into `pattern`, which is why it is a writable array and not
    // a literal.
    home = mkdtemp(pattern);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    unsetenv("FRAMEWELL_LIBRARY_ROOT");
    unsetenv("FRAMEWELL_VIDEO_EXPORT_DIRECTORY");
  }
  ~Env() { fs::remove_all(home); }
  // The config folder doesn't exist until this is called, so a case without it also covers a
  // missing user-dirs file.
  void user_dirs(const std::string& text) {
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << text;
  }
};

// Folds success and failure into one string, so the table can hold either. A path that was
// returned but not created gets its own text and can't pass for a success.
std::string resolve(LibraryDirectoryKind kind, const fs::path& home) {
  auto folder = resolve_library_directory(kind);
  if (!folder) return "error: " + folder.error();
  if (!fs::is_directory(*folder)) return "not created: " + folder->string();
  std::string text = folder->string();
  if (text.starts_with(home.string())) text = "~" + text.substr(home.string().size());
  return text;
}

constexpr auto V = LibraryDirectoryKind::VideoExport;
constexpr auto P = LibraryDirectoryKind::Project;
constexpr auto I = LibraryDirectoryKind::ImageExport;
constexpr auto S = LibraryDirectoryKind::ScreenshotProject;

// Every kind over the environment: "~" stands for the private home; "{root}" in a value for it too.
TEST(LibraryFolders, ResolvesEveryKindFromTheEnvironment) {
  // The variables are independent. In the tilde case the export folder answers for VideoExport
  // before the bad root is looked at, so the other three kinds fail; with a relative export folder
  // it is the other way round.
  struct Case {
    const char* name;
    const char* root;       // FRAMEWELL_LIBRARY_ROOT, "{home}" replaced; nullptr: unset
    const char* video_dir;  // FRAMEWELL_VIDEO_EXPORT_DIRECTORY
    const char* user_dirs;  // user-dirs.dirs content; nullptr: no file
    std::string expected[4];  // VideoExport, Project, ImageExport, ScreenshotProject
  } cases[] = {
      {"defaults without user-dirs", nullptr, nullptr, nullptr,
       {"~/Videos/Framewell", "~/Videos/Framewell/Projects", "~/Pictures/Framewell", "~/Pictures/Framewell/Projects"}},
      {"user-dirs names the folders", nullptr, nullptr,
       "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       {"~/Filme/Framewell", "~/Filme/Framewell/Projects", "~/Bilder/Framewell", "~/Bilder/Framewell/Projects"}},
      {"user-dirs without the keys", nullptr, nullptr, "XDG_MUSIC_DIR=\"$HOME/Musik\"\n",
       {"~/Videos/Framewell", "~/Videos/Framewell/Projects", "~/Pictures/Framewell", "~/Pictures/Framewell/Projects"}},
      {"trimmed root", " \t{home}/lib\u00a0\n", nullptr, nullptr,
       {"~/lib/Videos", "~/lib/Projects", "~/lib/Images", "~/lib/Screenshot Projects"}},
      {"trailing slash", "{home}/lib/", nullptr, nullptr,
       {"~/lib/Videos", "~/lib/Projects", "~/lib/Images", "~/lib/Screenshot Projects"}},
      {"blank root", "   ", nullptr, nullptr,
       {"~/Videos/Framewell", "~/Videos/Framewell/Projects", "~/Pictures/Framewell", "~/Pictures/Framewell/Projects"}},
      {"relative root", "lib", nullptr, nullptr,
       {"error: FRAMEWELL_LIBRARY_ROOT must be an absolute path", "error: FRAMEWELL_LIBRARY_ROOT must be an absolute path",
        "error: FRAMEWELL_LIBRARY_ROOT must be an absolute path", "error: FRAMEWELL_LIBRARY_ROOT must be an absolute path"}},
      {"tilde root", "~/x", "{home}/exports", nullptr,
       {"~/exports", "error: FRAMEWELL_LIBRARY_ROOT must be an absolute path",
        "error: FRAMEWELL_LIBRARY_ROOT must be an absolute path", "error: FRAMEWELL_LIBRARY_ROOT must be an absolute path"}},
      {"relative export folder", "{home}/lib", "exports", nullptr,
       {"error: FRAMEWELL_VIDEO_EXPORT_DIRECTORY must be an absolute path", "~/lib/Projects", "~/lib/Images",
        "~/lib/Screenshot Projects"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the `setenv` calls below, since its constructor clears both library
    // variables.
    Env env;
    const auto fill = [&](const char* v) {
      std::string s = v;
      // 6 is the length of `{home}`. Just the first occurrence is replaced, and a value without it
      // passes unchanged.
      if (auto at = s.find("{home}"); at != std::string::npos) s.replace(at, 6, env.home.string());
      return s;
    };
    if (c.root) setenv("FRAMEWELL_LIBRARY_ROOT", fill(c.root).c_str(), 1);
    if (c.video_dir) setenv("FRAMEWELL_VIDEO_EXPORT_DIRECTORY", fill(c.video_dir).c_str(), 1);
    if (c.user_dirs) env.user_dirs(c.user_dirs);
    // Same order as `expected`, which is matched by index.
    const LibraryDirectoryKind kinds[] = {V, P, I, S};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(resolve(kinds[k], env.home), c.expected[k]) << kind_name(kinds[k]);
  }
}

// A regular file in place of a folder fails with the creation text, and the scope widening reports
// it and goes on with the other kinds; two threads creating one folder both succeed.
TEST(LibraryFolders, CreationFailuresAndRaces) {
  Env env;
  fs::create_directories(env.home / "Pictures");
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // first lookup. Its parent is made above because a stream doesn't create folders.
  std::ofstream(env.home / "Pictures" / "Framewell") << "not a folder";
  EXPECT_EQ(resolve(I, env.home), "error: Failed to create directory " + (env.home / "Pictures/Framewell").string() + ": File exists");
  // The obstacle is the parent, `Framewell`, but the message names the whole folder asked for: the
  // recursion's error is passed up and the caller adds its own path.
  EXPECT_EQ(resolve(S, env.home), "error: Failed to create directory " + (env.home / "Pictures/Framewell/Projects").string() +
                                      ": File exists");

  std::vector<std::string> allowed;
  testing::internal::CaptureStderr();
  allow_library_roots_in_asset_scope([&](const fs::path& p) -> std::expected<void, std::string> {
    // Recorded before the refusal, so the refused folder is in the list too. The image kinds are
    // absent because they fail to resolve and never reach the callback.
    allowed.push_back(p.string());
    if (p.filename() == "Projects") return std::unexpected("Failed to allow asset access for " + p.string() + ": refused");
    return {};
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(allowed, (std::vector<std::string>{(env.home / "Videos/Framewell/Projects").string(),
                                               (env.home / "Videos/Framewell").string()}));
  // Follows the visiting order: Project is refused, ScreenshotProject has no root, VideoExport
  // succeeds silently and ImageExport has no root. The one refusal doesn't stop the rest.
  EXPECT_EQ(err, "⚠️ library asset scope: Failed to allow asset access for " + (env.home / "Videos/Framewell/Projects").string() +
                     ": refused\n⚠️ library asset scope: no root for ScreenshotProject: Failed to create directory " +
                     (env.home / "Pictures/Framewell/Projects").string() +
                     ": File exists\n⚠️ library asset scope: no root for ImageExport: Failed to create directory " +
                     (env.home / "Pictures/Framewell").string() + ": File exists\n");

  // Set before any thread starts; the threads themselves just read the environment.
  setenv("FRAMEWELL_LIBRARY_ROOT", (env.home / "race").c_str(), 1);
  for (int round = 0; round < 20; ++round) {
    // Removing the root as well makes both threads compete for two levels, `race` and
    // `race/Projects`, in each round.
    fs::remove_all(env.home / "race");
    // One string per thread, read after both joins, so the results need no lock.
    std::string a, b;
    std::thread t1([&] { a = resolve(P, env.home); });
    std::thread t2([&] { b = resolve(P, env.home); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, "~/race/Projects");
    EXPECT_EQ(b, "~/race/Projects");
  }
}

TEST(LibraryFolders, TrimsUnicodeSpace) {
  // Multi-byte spaces go from both ends, U+3000 in front and U+2029 behind, while the space
  // between `a` and `b` stays.
  EXPECT_EQ(trim_unicode_space("\u3000 /a b\u2029\t"), "/a b");
  EXPECT_EQ(trim_unicode_space("\u00a0"), "");
  // A lone lead byte doesn't decode, so the backward scan stops at once and keeps it.
  EXPECT_EQ(trim_unicode_space("/x\xc2"), "/x\xc2");
}

}  // namespace
}  // namespace fw::library
