// A real recording under Xvfb: a GTK window that repaints all the time, recorded through the real
// window capture stream and the real H.264 writer for 2 s at 30 fps; ffprobe reads back exactly the
// frames the summary counts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <unistd.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "editor_window_capture/recorder.h"
#include "editor_window_capture/recording_stop.h"

namespace fw::editor_window_capture {
namespace {

using namespace std::chrono_literals;

// Returns whatever the command wrote to standard output. The exit status is dropped, and a pipe
// that can't be opened gives an empty string, which the test then catches as JSON that doesn't
// parse.
std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    ::pclose(pipe);
  }
  return out;
}

// A toplevel whose drawing area changes colour on every paint, asked to repaint every 10 ms.
struct RepaintingWindow {
  GtkWidget* toplevel = nullptr;
  guint timer = 0;
  // Raised by the draw handler. The test waits on it to know that real painting has begun.
  int paints = 0;

  RepaintingWindow(int width, int height) {
    toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(toplevel), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(toplevel), width, height);
    gtk_window_move(GTK_WINDOW(toplevel), 20, 20);
    GtkWidget* area = gtk_drawing_area_new();
    // The handler keeps `this` as a raw pointer, so the object must stay at one address until its
    // destructor has destroyed the widget.
    g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
                       auto* w = static_cast<RepaintingWindow*>(self);
                       // Neighbouring paints always differ: paint 0 gives shade 0, paint 25 gives
                       // 0.5, paint 49 gives 0.98, and paint 50 wraps to 0.
                       const double shade = (w->paints++ % 50) / 50.0;
                       cairo_set_source_rgb(cr, shade, 1 - shade, 0.5);
                       cairo_paint(cr);
                       return TRUE;
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(toplevel), area);
    // Queuing a draw only marks the area dirty; the paint itself happens while the main loop is
    // being iterated, so the test has to keep pumping it.
    timer = g_timeout_add(10, +[](gpointer widget) -> gboolean {
      gtk_widget_queue_draw(static_cast<GtkWidget*>(widget));
      return G_SOURCE_CONTINUE;
    }, area);
    gtk_widget_show_all(toplevel);
  }
  ~RepaintingWindow() {
    // The timer holds a raw pointer to the drawing area, so it goes before the widgets do. The
    // loop below then works off events still pending from the destruction.
    g_source_remove(timer);
    gtk_widget_destroy(toplevel);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  // Valid once the constructor has shown the toplevel, because a GTK widget has no GDK window
  // until it is realized.
  FwWindowRef xid() const { return static_cast<FwWindowRef>(gdk_x11_window_get_xid(gtk_widget_get_window(toplevel))); }
};

// Runs the GTK loop on this thread until `done` is ready.
template <class T>
T pump_until(std::future<T>& done) {
  // Polls without blocking so that the window goes on repainting while a worker thread runs; a
  // plain get() would freeze the very content being recorded.
  while (done.wait_for(0ms) != std::future_status::ready) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return done.get();
}

TEST(EditorWindowRecordingX11, RepaintingWindowTwoSecondsAtThirtyFps) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
  RepaintingWindow window(640, 360);
  // Mapping and painting are asynchronous under X11, so up to five seconds are allowed before the
  // paint count is asserted.
  const auto mapped_by = std::chrono::steady_clock::now() + 5s;
  while ((!gtk_widget_get_mapped(window.toplevel) || window.paints < 3) && std::chrono::steady_clock::now() < mapped_by)
    g_main_context_iteration(nullptr, FALSE);
  ASSERT_GE(window.paints, 3);

  // The process id keeps parallel runs apart, and leftovers under a reused id are cleared first.
  const auto dir = std::filesystem::temp_directory_path() / ("fw-editor-recording-x11-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::atomic<bool> starting{false}, finalizing{false};
  RecordingState state(starting, finalizing);
  RecorderParts parts;
  parts.state = &state;
  const RecorderRequest request{"editor-1", dir / "take.mp4", 640, 360, 30, false, window.xid()};

  // Runs on another thread because this one must serve GTK. Capturing locals by reference works
  // since pump_until waits for the result before they go.
  auto started_future = std::async(std::launch::async, [&] { return run_recorder(request, parts); });
  auto started = pump_until(started_future);
  ASSERT_TRUE(started) << started.error();
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  auto saved_future = std::async(std::launch::async, [&] { return finalize_recording(state, "editor-1"); });
  auto saved = pump_until(saved_future);
  ASSERT_TRUE(saved) << saved.error();

  // Two seconds at 30 fps is about 60 frames; the range leaves room for the time spent starting
  // and stopping.
  EXPECT_GE(saved->encoded_frames, 55u);
  EXPECT_LE(saved->encoded_frames, 75u);
  EXPECT_EQ(saved->totals.dropped_frames, 0u);
  EXPECT_GT(saved->totals.native_complete_frames, 10u) << "the repaints arrive as fresh samples";
  // Each encoded frame belongs to exactly one of these kinds, the first snapshot included.
  EXPECT_EQ(saved->encoded_frames, saved->totals.native_complete_frames + saved->totals.native_idle_frames +
                                       saved->totals.cadence_held_frames);

  // With -count_frames ffprobe decodes the stream and counts what it reads. Passing false to parse
  // turns bad output into a discarded value instead of an exception.
  const auto probed = nlohmann::json::parse(
      run_output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                 "stream=codec_name,width,height,nb_read_frames -of json '" + request.output_path.string() + "'"),
      nullptr, false);
  ASSERT_FALSE(probed.is_discarded());
  ASSERT_FALSE(probed["streams"].empty());
  const auto& stream = probed["streams"][0];
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["width"], 640);
  EXPECT_EQ(stream["height"], 360);
  // ffprobe prints this count as a JSON string, hence the conversion.
  EXPECT_EQ(std::stoull(stream["nb_read_frames"].get<std::string>()), saved->encoded_frames);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fw::editor_window_capture
