// build/bench/framewell-bench-freeze-frame: the pause a user sees when an editor parks — one capture
// of a window through its XComposite stream plus the install of that picture as its freeze frame
// (JPEG quality 94 round trip, drawn over the window) — beside `ffmpeg -f x11grab` grabbing the same
// screen area once into a JPEG of about that quality. Windows of 1400 × 900 and 2800 × 1750 (the
// largest freeze frame), on the current DISPLAY (run it inside tests/e2e/rig with a large enough
// screen, e.g. Xvfb 3000×2000). Prints, per size:
//
//   figure freeze_frame_ms size=<w>x<h> ours=<ms> ffmpeg=<ms> ratio=<ours÷ffmpeg>
//
// Both figures are medians of --runs runs (default 7).
//
//   framewell-bench-freeze-frame [--runs N]
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "sck.h"
#include "webview/main_loop_test_support.h"
#include "window_freeze_frame.h"

namespace {

using Clock = std::chrono::steady_clock;
using webview::test_support::pump_until;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One capture plus install from a worker while the main thread turns GTK, as the park does.
double ours(FwWindowRef xid, int width, int height) {
  std::vector<std::uint8_t> frame(std::size_t(width) * height * 4);
  double elapsed = -1;
  std::thread worker([&] {
    const auto start = Clock::now();
    if (sck_stream_snapshot_to_bgra(xid, width, height, frame.data(), int32_t(frame.size()), 400) == 1 &&
        install_window_freeze_frame_bgra(xid, frame.data(), width, height, int32_t(frame.size())) == 1)
      elapsed = ms_since(start);
    sck_teardown_stream(xid);
  });
  pump_until([&] { return elapsed >= 0; }, std::chrono::seconds(30));
  worker.join();
  return elapsed;
}

double ffmpeg(int x, int y, int width, int height) {
  const char* display = std::getenv("DISPLAY");
  const std::string command = fmt::format(
      "ffmpeg -hide_banner -loglevel error -y -f x11grab -video_size {}x{} -i '{}+{},{}' -frames:v 1 -q:v 2 "
      "/tmp/framewell-bench-freeze-frame-{}.jpg",
      width, height, display ? display : ":0", x, y, getpid());
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[++i]));
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "framewell-bench-freeze-frame: needs an X server\n");
    return 1;
  }
  g_main_context_acquire(nullptr);
  for (const auto [width, height] : {std::pair{1400, 900}, std::pair{2800, 1750}}) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* base = gtk_drawing_area_new();
    g_signal_connect(base, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer) -> gboolean {
                       // A gradient: JPEG work like a real page's, not a flat colour.
                       cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, gtk_widget_get_allocated_width(w), 0);
                       cairo_pattern_add_color_stop_rgb(p, 0, 0.1, 0.1, 0.1);
                       cairo_pattern_add_color_stop_rgb(p, 1, 0.3, 0.5, 0.9);
                       cairo_set_source(cr, p);
                       cairo_paint(cr);
                       cairo_pattern_destroy(p);
                       return TRUE;
                     }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(overlay), base);
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_show_all(window);
    if (!pump_until([&] { return gtk_widget_get_allocated_width(overlay) == width && gtk_widget_get_allocated_height(overlay) == height; })) {
      std::fprintf(stderr, "framewell-bench-freeze-frame: the screen is too small for %dx%d\n", width, height);
      return 1;
    }
    const FwWindowRef xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
    std::vector<double> our_times, ffmpeg_times;
    for (int run = 0; run < runs; ++run) {
      our_times.push_back(ours(xid, width, height));
      ffmpeg_times.push_back(ffmpeg(x, y, width, height));
    }
    const double a = median(our_times), b = median(ffmpeg_times);
    std::printf("figure freeze_frame_ms size=%dx%d ours=%.1f ffmpeg=%.1f ratio=%.2f\n", width, height, a, b, b > 0 ? a / b : 0);
    std::fflush(stdout);
    gtk_widget_destroy(window);
  }
  return 0;
}
