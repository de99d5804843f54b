// File drops from other applications: the URI list a drag hands over becomes the page event
// "framewell://drag-drop" with local paths only, and only regular files count as files. Needs an X
// server (run under the e2e rig).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "webview/app.h"
#include "webview/file_drop.h"
#include "webview/main_loop_test_support.h"

namespace webview {
namespace {

namespace fs = std::filesystem;
using fw::json::Value;
using test_support::pump_until;

// Guards the parsing of a drag's URI list: remote hosts, other schemes and comments never become
// paths, and escapes are decoded.
TEST(FileDrop, UriListsYieldLocalPathsOnly) {
  const struct {
    const char* list;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///home/u/clip.mp4\r\n", {"/home/u/clip.mp4"}},
      {"# comment\r\nfile:///a%20b/c%23d.png\r\nhttps://example.com/x.png\r\n", {"/a b/c#d.png"}},
      {"file://localhost/tmp/x.wav\nFILE:///tmp/y.wav", {"/tmp/x.wav", "/tmp/y.wav"}},
      {"file://otherhost/tmp/x.wav\r\nfile://localhost.evil/tmp/z\r\n", {}},
      {"file:/tmp/short.mov\r\nfile:relative.mov\r\nfile:///tmp/nul%00byte\r\n", {"/tmp/short.mov"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(local_paths_from_uri_list(c.list), c.paths) << c.list;
}

class FileDropX11 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto key = generate_invoke_key();
    ASSERT_TRUE(key);
    AppOptions options;
    options.invoke_key = *key;
    auto app = App::create(options);
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    app_->set_file_provider([](const SchemeRequest&) {
      Response r;
      r.mime = "text/html";
      const std::string page = "<!doctype html><html><body>drop page</body></html>";
      r.body.assign(page.begin(), page.end());
      return r;
    });
    app_->set_invoke_handler([](Invocation inv) { inv.responder.resolve(Value(nullptr)); });
    root_ = fs::temp_directory_path() / ("webview-drop-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "folder.mp4");
    std::ofstream(root_ / "clip one.mp4") << "not really a video";
    ASSERT_EQ(::mkfifo((root_ / "pipe.wav").c_str(), 0600), 0);
  }
  static void TearDownTestSuite() {
    app_.reset();
    fs::remove_all(root_);
  }

  static Value eval(const std::string& label, const std::string& body) {
    std::optional<std::expected<std::string, std::string>> result;
    app_->evaluate(label, body, [&](std::expected<std::string, std::string> r) { result = std::move(r); });
    if (!pump_until([&] { return result.has_value(); })) return Value("evaluation timed out");
    if (!*result) return Value("error: " + result->error());
    return Value::parse(**result);
  }

  static Window* open_listening_page(const std::string& label) {
    WindowOptions o;
    o.label = label;
    o.url = "index.html";
    o.visible = false;
    auto w = app_->create_window(o);
    EXPECT_TRUE(w) << (w ? "" : w.error());
    if (!w) return nullptr;
    EXPECT_TRUE(pump_until([&] { return eval(label, "return typeof window.__FRAMEWELL__;") == "object"; }));
    eval(label,
         "window.__drops = []; await window.__FRAMEWELL__.listen('framewell://drag-drop', (e) => "
         "window.__drops.push(e.payload)); return null;");
    return *w;
  }

  static inline std::unique_ptr<App> app_;
  static inline fs::path root_;
};

// Guards that a drop reaches only the page it landed on, with the regular files as paths and the
// folder, the pipe and a missing file named as rejected; a remote URI never reaches the page.
TEST_F(FileDropX11, ADropReachesItsOwnPageWithLocalRegularFiles) {
  Window* target = open_listening_page("target");
  Window* other = open_listening_page("other");
  ASSERT_TRUE(target && other);
  const std::string uri = "file://" + (root_ / "clip%20one.mp4").string();
  const std::string list = "https://example.com/remote.mp4\r\n" + uri + "\r\nfile://" + (root_ / "folder.mp4").string() +
                           "\r\nfile://" + (root_ / "pipe.wav").string() + "\r\nfile://" + (root_ / "gone.mp3").string() +
                           "\r\n";
  ASSERT_TRUE(target->take_file_drop(list, 120, 45));
  ASSERT_TRUE(pump_until([&] { return eval("target", "return window.__drops.length;") == 1; }));
  const Value drop = eval("target", "return window.__drops[0];");
  EXPECT_EQ(drop["paths"], Value::array({(root_ / "clip one.mp4").string()})) << fw::json::write(drop);
  EXPECT_EQ(drop["rejected"], Value::array({"folder.mp4", "pipe.wav", "gone.mp3"})) << fw::json::write(drop);
  EXPECT_EQ(drop["position"]["x"], 120);
  EXPECT_EQ(drop["position"]["y"], 45);
  EXPECT_EQ(eval("other", "return window.__drops.length;"), 0);

  EXPECT_FALSE(target->take_file_drop("https://example.com/remote.mp4\r\nfile://host/x.mp4\r\n", 0, 0));
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(eval("target", "return window.__drops.length;"), 1);
}

}  // namespace
}  // namespace webview
