// The web-view path of the render snapshot against a scripted snapshot starter (no X server: the
// window capture finds no display and falls through): outcomes and their texts, drawing that fills
// the buffer from a 2× image, the main-thread wait that turns the main context, the worker's time-out,
// and a completion that arrives after the caller gave up.
#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "export_helpers.h"

namespace {

enum class Script { NoView, FailWith, FailWithoutText, NoImage, Image2x, NotAnImage, LaterOnMainThread, Never };

struct Starter {
  Script script = Script::NoView;
  std::string message;
  FwWebViewSnapshotDone held_done = nullptr;  // Script::Never keeps the completion for later
  void* held_request = nullptr;
};
Starter starter;

cairo_surface_t* red_2x(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * 2, height * 2);
  cairo_surface_set_device_scale(surface, 2, 2);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return surface;
}

int32_t scripted_start(FwWindowRef, FwWebViewSnapshotDone done, void* request, void*) {
  switch (starter.script) {
    case Script::NoView: return 0;
    case Script::FailWith: done(request, nullptr, 1, starter.message.c_str()); return 1;
    case Script::FailWithoutText: done(request, nullptr, 1, nullptr); return 1;
    case Script::NoImage: done(request, nullptr, 0, nullptr); return 1;
    case Script::Image2x: {
      cairo_surface_t* surface = red_2x(8, 4);
      done(request, surface, 0, nullptr);
      cairo_surface_destroy(surface);
      return 1;
    }
    case Script::NotAnImage: {
      cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
      done(request, surface, 0, nullptr);
      cairo_surface_destroy(surface);
      return 1;
    }
    case Script::LaterOnMainThread: {
      struct Later { FwWebViewSnapshotDone done; void* request; };
      g_timeout_add(50, [](gpointer data) -> gboolean {
        auto* later = static_cast<Later*>(data);
        cairo_surface_t* surface = red_2x(8, 4);
        later->done(later->request, surface, 0, nullptr);
        cairo_surface_destroy(surface);
        delete later;
        return G_SOURCE_REMOVE;
      }, new Later{done, request});
      return 1;
    }
    case Script::Never:
      starter.held_done = done;
      starter.held_request = request;
      return 1;
  }
  return 0;
}

struct Result {
  int answer = 0;
  std::string error;
  std::vector<std::uint8_t> pixels;
};

Result snapshot_now(int width = 8, int height = 4, std::vector<std::uint8_t>* buffer = nullptr) {
  Result r;
  std::vector<std::uint8_t> own(static_cast<std::size_t>(width) * height * 4, 0x5A);
  std::vector<std::uint8_t>& pixels = buffer != nullptr ? *buffer : own;
  char error[256] = {};
  r.answer = webview_snapshot_bgra(4242, width, height, pixels.data(), static_cast<int32_t>(pixels.size()), "srgb",
                                   error, sizeof error);
  r.error = error;
  r.pixels = pixels;
  return r;
}

// Runs the snapshot on a worker while this thread turns the main context, as the GTK loop would.
Result snapshot_from_worker(std::vector<std::uint8_t>* buffer = nullptr) {
  Result r;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    r = snapshot_now(8, 4, buffer);
    finished = true;
  });
  while (!finished) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  worker.join();
  return r;
}

class WebViewSnapshot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::unsetenv("DISPLAY");  // the window capture fails at once and the web view is asked
    webview_set_snapshot_hook(scripted_start, nullptr);
  }
};

// Guards each outcome's text, from the main thread and from a worker alike.
TEST_F(WebViewSnapshot, OutcomesAnswerTheirTexts) {
  const struct {
    Script script;
    const char* message;
    const char* text;
  } cases[] = {
      {Script::NoView, "", "WKWebView not found in render window"},
      {Script::FailWith, "Snapshot of a hidden page failed", "Snapshot of a hidden page failed"},
      {Script::FailWith, "", "Unknown snapshot error"},
      {Script::FailWithoutText, "", "Unknown snapshot error"},
      {Script::NoImage, "", "WKWebView snapshot returned no image"},
      {Script::NotAnImage, "", "Failed to capture window snapshot"},
  };
  for (const auto& c : cases) {
    starter.script = c.script;
    starter.message = c.message;
    for (const Result& r : {snapshot_now(), snapshot_from_worker()}) {
      EXPECT_EQ(r.answer, 0);
      EXPECT_EQ(r.error, c.text);
    }
  }
  webview_set_snapshot_hook(nullptr, nullptr);
  EXPECT_EQ(snapshot_now().error, "WKWebView not found in render window") << "no hook installed";
  webview_set_snapshot_hook(scripted_start, nullptr);
}

// Guards the drawing: a 2× image fills the w × h buffer (premultiplied BGRA), from either thread,
// also when the image comes later on the main thread while the caller waits there.
TEST_F(WebViewSnapshot, ATwiceAsLargeImageFillsTheBuffer) {
  for (const Script script : {Script::Image2x, Script::LaterOnMainThread}) {
    starter.script = script;
    for (const Result& r : {snapshot_now(), snapshot_from_worker()}) {
      ASSERT_EQ(r.answer, 1) << r.error;
      for (std::size_t i = 0; i < r.pixels.size(); i += 4) {
        ASSERT_EQ(std::vector<std::uint8_t>(r.pixels.begin() + i, r.pixels.begin() + i + 4),
                  (std::vector<std::uint8_t>{0, 0, 255, 255}))
            << "pixel " << i / 4;
      }
    }
  }
}

// Guards the 5 s limits and the late completion: it must not reach the caller's buffer.
TEST_F(WebViewSnapshot, NothingInFiveSecondsEndsTheWaitAndALateImageTouchesNothing) {
  starter.script = Script::Never;
  EXPECT_EQ(snapshot_now().error, "WKWebView snapshot returned no image") << "main thread";
  ASSERT_NE(starter.held_done, nullptr);
  starter.held_done(starter.held_request, nullptr, 1, "late");  // the completion after the wait ended

  std::vector<std::uint8_t> buffer(8 * 4 * 4, 0x5A);
  const Result late = snapshot_from_worker(&buffer);
  EXPECT_EQ(late.error, "WKWebView snapshot timed out") << "worker";
  std::fill(buffer.begin(), buffer.end(), 0x33);
  cairo_surface_t* surface = red_2x(8, 4);
  starter.held_done(starter.held_request, surface, 0, nullptr);
  cairo_surface_destroy(surface);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(8 * 4 * 4, 0x33));
}

}  // namespace
