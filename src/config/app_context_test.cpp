/*
 * Tests the built application context, the version parser and the asset scope. The context tests
 * read one build_app_context() result, while the scope tests pass templates and folders through
 * resolve_asset_scope and compare the whole glob list. Those folders are either given directly or
 * read from the environment, over a small tree that the fixture builds and removes around each
 * test. Escaping is tested without the tree, by handing escape_glob's result to fnmatch(3).
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fnmatch.h>
#include <unistd.h>

#include "common/json.h"
#include "config/asset_scope.h"

namespace fw::config {
namespace {

namespace fs = std::filesystem;

TEST(AppContext, CarriesTheIdentityAndTheMainWindow) {
  auto context = build_app_context();
  ASSERT_TRUE(context.has_value()) << context.error();

  const AppInfo info = app_info(*context);
  EXPECT_EQ(info.name, "Framewell");
  EXPECT_EQ(info.version, "0.3.1");
  EXPECT_EQ(info.identifier, "app.framewell");
  EXPECT_EQ(context->package.version.major, 0u);
  EXPECT_EQ(context->package.version.minor, 3u);
  EXPECT_EQ(context->package.version.patch, 1u);
  EXPECT_EQ(context->package.description, "Framewell - Beautiful Screenshot & Screen Recording");

  ASSERT_EQ(context->config.windows.size(), 1u);
  // The whole text is compared, so key order, number form (100.0) and explicit nulls all count.
  const auto json = window_settings_json(context->config.windows[0]);
  EXPECT_EQ(fw::json::write(json),
            R"({"label":"main","create":true,"url":"index.html","userAgent":null,"dragDropEnabled":true,)"
            R"("center":false,"x":null,"y":null,"width":100.0,"height":100.0,"minWidth":100.0,"minHeight":100.0,)"
            R"("maxWidth":100.0,"maxHeight":100.0,"preventOverflow":null,"resizable":false,"maximizable":true,)"
            R"("minimizable":true,"closable":true,"title":"Framewell","fullscreen":false,"focus":true,)"
            R"("focusable":true,"transparent":true,"maximized":false,"visible":false,"decorations":false,)"
            R"("alwaysOnBottom":false,"alwaysOnTop":true,"visibleOnAllWorkspaces":false,"contentProtected":false,)"
            R"("skipTaskbar":false,"windowClassname":null,"theme":null,"titleBarStyle":"Visible",)"
            R"("trafficLightPosition":null,"hiddenTitle":false,"acceptFirstMouse":true,"tabbingIdentifier":null,)"
            R"("additionalBrowserArgs":null,"shadow":true,"windowEffects":null,"incognito":false,"parent":null,)"
            R"("proxyUrl":null,"zoomHotkeysEnabled":false,"browserExtensionsEnabled":false,"useHttpsScheme":false,)"
            R"("devtools":null,"backgroundColor":null,"backgroundThrottling":"disabled","javascriptDisabled":false,)"
            R"("allowLinkPreview":true,"disableInputAccessoryView":false,"dataDirectory":null,)"
            R"("dataStoreIdentifier":null,"scrollBarStyle":"default"})");

  EXPECT_FALSE(context->config.security.content_security_policy.has_value());
  EXPECT_EQ(context->config.security.asset_scope,
            (std::vector<std::string>{"$VIDEO/**", "$PICTURE/**", "$DOWNLOAD/**", "$APPDATA/local-uploads/**",
                                      "$APPCACHE/capture-posters/**"}));
  // 32 x 32 pixels at 4 bytes each make 4,096 bytes, so the two checks together also fix the
  // height at 32.
  EXPECT_EQ(context->default_window_icon.width, 32u);
  EXPECT_EQ(context->default_window_icon.rgba.size(), 4096u);
  ASSERT_NE(context->assets, nullptr);
  EXPECT_NE(context->assets->find("/index.html"), nullptr);
  EXPECT_TRUE(context->access_list.check("main", "plugin:app|version").has_value());
}

TEST(AppContext, ParsesSemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The rejected texts break different rules: too few or too many parts, a leading zero ("01"), a
  // letter for a number, a hyphen with no pre-release after it, no text, and a sign.
  const Case cases[] = {
      {"0.3.1", true}, {"10.20.30", true}, {"1.2.3-beta.1+build.5", true}, {"1.2", false}, {"1.2.3.4", false},
      {"01.2.3", false}, {"1.x.3", false}, {"1.2.3-", false}, {"", false}, {"-1.2.3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semantic_version(c.text).has_value(), c.ok) << c.text;
  auto full = parse_semantic_version("1.2.3-beta.1+build.5");
  EXPECT_EQ(full->pre_release, "beta.1");
  EXPECT_EQ(full->build_metadata, "build.5");
}

// Builds a tree where home/Videos is a real folder, home/Pictures links to elsewhere/pictures and
// home/Downloads does not exist, so one home covers the plain, the linked and the missing folder.
class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at once apart; the removal below clears a tree
    // left under a reused id.
    root_ = fs::temp_directory_path() / ("fw-asset-scope-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home/Videos");
    fs::create_directories(root_ / "elsewhere/pictures");
    fs::create_symlink(root_ / "elsewhere/pictures", root_ / "home/Pictures");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

const std::vector<std::string> kTemplates{"$VIDEO/**", "$PICTURE/**", "$DOWNLOAD/**", "$APPDATA/local-uploads/**",
                                          "$APPCACHE/capture-posters/**"};

TEST_F(AssetScope, ResolvesConfiguredFoldersAndDropsTheRest) {
  const fs::path home = root_ / "home";
  // The temporary folder may itself lie behind a symbolic link, which the resolver follows, so
  // expected globs start from the canonical root.
  const std::string canonical_root = fs::canonical(root_).string();
  struct Case {
    const char* name;
    ScopeFolders folders;
    std::vector<std::string> globs;
  };
  // "Downloads/" does not exist: its existing parent is resolved, the name is kept and the
  // trailing separator goes. "Videos/.." normalises to the guarded home and is dropped like home
  // itself. In the last case "we*ird[1]" becomes "we[*]ird[[]1]", as a closing bracket on its own
  // is already literal.
  const Case cases[] = {
      {"all configured",
       {home / "Videos", home / "Pictures", home / "Downloads/", home / ".local/share/app.framewell",
        home / ".cache/app.framewell", GuardedFolders{home}},
       {canonical_root + "/home/Videos/**", canonical_root + "/elsewhere/pictures/**",
        canonical_root + "/home/Downloads/**", canonical_root + "/home/.local/share/app.framewell/local-uploads/**",
        canonical_root + "/home/.cache/app.framewell/capture-posters/**"}},
      {"none configured", {}, {}},
      {"folders that stand for home or the root",
       {home, fs::path("/"), home / "Videos/..", std::nullopt, home / ".cache/app.framewell", GuardedFolders{home}},
       {canonical_root + "/home/.cache/app.framewell/capture-posters/**"}},
      {"relative and empty folders",
       {fs::path("Videos"), fs::path(""), std::nullopt, std::nullopt, std::nullopt, GuardedFolders{home}},
       {}},
      {"wildcards in a folder name are literal",
       {root_ / "we*ird[1]", std::nullopt, std::nullopt, std::nullopt, std::nullopt, GuardedFolders{home}},
       {canonical_root + "/we[*]ird[[]1]/**"}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_asset_scope(kTemplates, c.folders), c.globs) << c.name;
}

// A folder whose name holds wildcard characters admits its own files, not its look-alikes.
TEST(EscapeGlob, MatchesOnlyTheLiteralFolder) {
  const std::string glob = escape_glob("/data/we*ird?[1]") + "/**";
  // Unescaped, "?[1]" would stand for two characters and miss the folder's own four, "?[1]".
  EXPECT_EQ(::fnmatch(glob.c_str(), "/data/we*ird?[1]/clip.mp4", 0), 0);
  EXPECT_NE(::fnmatch(glob.c_str(), "/data/weXXird?[1]/clip.mp4", 0), 0);
  // Unescaped, "?" would match "X" and "[1]" would match "1", which would admit this other folder.
  EXPECT_NE(::fnmatch(glob.c_str(), "/data/we*irdX1/clip.mp4", 0), 0);
}

// A videos folder that the user-dirs file disables ("$HOME/") must not put the whole home folder into
// the scope.
TEST_F(AssetScope, DisabledUserFolderFromTheEnvironmentIsDropped) {
  const fs::path home = root_ / "home";
  fs::create_directories(home / ".config");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
  ::setenv("HOME", home.c_str(), 1);
  // Without these variables the config, data and cache folders fall back to their places below the
  // HOME set above.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::unsetenv(name);

  const auto globs = resolve_asset_scope(kTemplates, scope_folders_from_environment());
  const std::string canonical_root = fs::canonical(root_).string();
  // "$HOME/" normalises to the guarded home, so there is no videos glob. Downloads has no entry in
  // the file and still resolves to home/Downloads.
  EXPECT_EQ(globs, (std::vector<std::string>{
                       canonical_root + "/elsewhere/pictures/**",
                       canonical_root + "/home/Downloads/**",
                       canonical_root + "/home/.local/share/app.framewell/local-uploads/**",
                       canonical_root + "/home/.cache/app.framewell/capture-posters/**",
                   }));
}

}  // namespace
}  // namespace fw::config
