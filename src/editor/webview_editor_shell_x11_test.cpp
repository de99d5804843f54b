// The editor shell over a real web-view shell: window work carried to the main thread, the
// activation time-out, timers that hand their task to the pool, and private data folders. Needs an
// X server (run under the e2e rig).
#include "editor/webview_editor_shell.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include "webview/main_loop_test_support.h"

namespace fw::editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using webview::test_support::pump_until;

// Runs `fn` on a thread of its own while the test's (main) thread keeps the loop going.
template <class F>
auto off_main(F fn) {
  std::optional<std::invoke_result_t<F&>> result;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result.emplace(fn());
    done = true;
  });
  EXPECT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  return std::move(*result);
}

class WebviewEditorShellX11 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    webview::AppOptions options;
    options.invoke_key = *webview::generate_invoke_key();
    auto app = webview::App::create(options);
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app).release();
    root_ = fs::temp_directory_path() / ("editor-shell-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  static void TearDownTestSuite() {
    delete app_;
    std::error_code ignored;  // WebKit may still be closing files in its stores
    fs::remove_all(root_, ignored);
  }

  static inline webview::App* app_ = nullptr;
  static inline fs::path root_;
  std::vector<std::string> shown_;
  WebviewEditorShell shell_{*app_, [this](webview::Window& w) { shown_.push_back(w.label()); }};
};

TEST_F(WebviewEditorShellX11, WindowsAreMadeHiddenInPrivateFoldersAndReportTheirEnd) {
  EditorWindowSpec spec;
  spec.label = "editor-1";
  spec.url = "index.html?window=editor&editorId=editor-1";
  spec.title = "Clip";
  spec.width = 800;
  spec.height = 500;
  spec.min_width = 720;
  spec.min_height = 450;
  spec.center = true;
  spec.data_directory = root_ / "webkit-stores" / "one";
  ASSERT_TRUE(off_main([&] { return shell_.create_window(spec); }));
  struct stat st{};
  ASSERT_EQ(::stat((root_ / "webkit-stores").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(off_main([&] { return shell_.is_web_view_open("editor-1"); }));
  EXPECT_FALSE(app_->window("editor-1")->is_visible());
  EXPECT_EQ(off_main([&] { return shell_.window_title("editor-1"); }), "Clip");
  EXPECT_EQ(off_main([&] { return shell_.web_view_labels(); }), (std::vector<std::string>{"editor-1"}));

  ASSERT_TRUE(off_main([&] { return shell_.show_and_focus_window("editor-1"); }));
  EXPECT_EQ(shown_, (std::vector<std::string>{"editor-1"}));
  EXPECT_EQ(off_main([&] { return shell_.show_and_focus_window("editor-9"); }).error(),
            "failed to show window: window editor-9 is not open");

  bool destroyed = false;
  ASSERT_TRUE(off_main([&] { return shell_.on_destroyed("editor-1", [&] { destroyed = true; }); }));
  EXPECT_FALSE(off_main([&] { return shell_.on_destroyed("editor-9", [] {}); }));
  EXPECT_FALSE(shell_.remove_data_store(*spec.data_directory));  // in use
  ASSERT_TRUE(shell_.close_window("editor-1"));
  ASSERT_TRUE(pump_until([&] { return destroyed; }));
  EXPECT_EQ(app_->window("editor-1"), nullptr);
  EXPECT_TRUE(shell_.remove_data_store(*spec.data_directory));
  // The window's network process may still write a file as it ends, making the folder again; the
  // next removal (as launch cleanup does) clears it for good.
  EXPECT_TRUE(pump_until(
      [&] { return shell_.remove_data_store(*spec.data_directory) && !fs::exists(*spec.data_directory); }));
}

TEST_F(WebviewEditorShellX11, ActivationGivesUpAfterOneSecond) {
  EXPECT_TRUE(off_main([&] { return shell_.activate_app_with_timeout(); }));
  // Nobody runs the loop while this caller waits.
  std::expected<void, std::string> late;
  const auto start = std::chrono::steady_clock::now();
  std::thread waiter([&] { late = shell_.activate_app_with_timeout(); });
  waiter.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_EQ(late.error(), "timed out activating macOS application: timed out waiting on channel");
  pump_until([] { return false; }, 50ms);  // the late activation still runs, harmlessly
}

TEST_F(WebviewEditorShellX11, TimersHandTheirTaskToThePool) {
  std::atomic<bool> ran{false};
  std::atomic<bool> on_main{true};
  const auto start = std::chrono::steady_clock::now();
  shell_.run_after(100ms, [&] {
    on_main = app_->is_main_thread();
    ran = true;
  });
  ASSERT_TRUE(pump_until([&] { return ran.load(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_FALSE(on_main.load());
  EXPECT_GT(shell_.wall_clock_ns(), 1'600'000'000'000'000'000ull);
  EXPECT_EQ(shell_.process_id(), static_cast<std::uint32_t>(::getpid()));
}

}  // namespace
}  // namespace fw::editor
