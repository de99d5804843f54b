// build/bench/framewell-bench-snapshot: one 1920 × 1080 snapshot of a parked page (a WebKitGTK view
// in a window with 6 pixels on screen) through each path of `webview_snapshot_bgra`, beside
// `ffmpeg -f x11grab` grabbing the same screen area, in one run on the current DISPLAY (run it inside
// tests/e2e/rig). Prints, per path:
//
//   figure snapshot_1080p_<path> ours=<ms> x11grab=<ms> ratio=<ours÷x11grab>
//   figure snapshot_1080p_<path>_realtime ours=<33.3÷ms>
//
// <path> is "window_capture" (the one-shot window image, called from a worker while the main thread
// runs GTK) or "web_view" (the window hidden, so the web-view snapshot answers). "ours" is the median
// of --runs calls (default 15); x11grab's figure is its wall time over --frames frames (default 300)
// divided by that count. The realtime figure is the speed of a 30 fps export whose only cost would be
// the snapshot.
//
//   framewell-bench-snapshot [--runs N] [--frames N]
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "export_helpers.h"
#include "webview/main_loop_test_support.h"
#include "webview/web_view_snapshot.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using webview::test_support::pump_until;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The median time of `runs` snapshots taken from a worker thread while this thread runs GTK.
double time_snapshots(FwWindowRef window, int runs) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    std::atomic<bool> finished{false};
    int answer = 0;
    char error[512] = {};
    double ms = 0;
    std::thread worker([&] {
      const auto start = Clock::now();
      answer = webview_snapshot_bgra(window, kWidth, kHeight, pixels.data(), static_cast<int32_t>(pixels.size()),
                                     "srgb", error, sizeof error);
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      finished = true;
    });
    pump_until([&] { return finished.load(); }, std::chrono::seconds(30));
    worker.join();
    if (answer != 1) {
      std::fprintf(stderr, "framewell-bench-snapshot: snapshot failed: %s\n", error);
      std::exit(1);
    }
    times.push_back(ms);
  }
  return median(times);
}

// ffmpeg's x11grab over the window's screen area: wall time per frame in ms.
double x11grab_ms_per_frame(int frames) {
  const char* display = std::getenv("DISPLAY");
  const std::string command =
      fmt::format("ffmpeg -hide_banner -loglevel error -f x11grab -framerate 1000 -video_size {}x{} -i '{}+0,0' "
                  "-frames:v {} -f null - </dev/null",
                  kWidth, kHeight, display != nullptr ? display : ":0", frames);
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "framewell-bench-snapshot: ffmpeg x11grab failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
}

void print(const char* path, double ours, double peer) {
  std::printf("figure snapshot_1080p_%s ours=%.1f x11grab=%.1f ratio=%.2f\n", path, ours, peer, ours / peer);
  std::printf("figure snapshot_1080p_%s_realtime ours=%.2f\n", path, 33.3 / ours);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  int frames = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "framewell-bench-snapshot: needs an X display (run it inside tests/e2e/rig)\n");
    return 2;
  }
  webview_set_snapshot_hook(&webview::start_x11_window_snapshot, nullptr);

  // A parked render window: unmanaged, see-through, all but 6 pixels above the screen's top edge.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_window_move(GTK_WINDOW(window), 0, 6 - kHeight);
  gtk_widget_set_opacity(window, 0.0);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(
      view,
      "<html><body style='margin:0;background:linear-gradient(90deg,#123,#8ac);font:24px sans-serif;color:#fff'>"
      "<div style='padding:40px'>Framewell render snapshot benchmark: a page of text over a gradient.</div>"
      "<div style='position:absolute;left:200px;top:300px;width:600px;height:400px;background:#f80;"
      "border-radius:40px'></div>"
      "<script>let n = 0; const tick = () => { document.title = String(++n); requestAnimationFrame(tick); };"
      "requestAnimationFrame(tick);</script></body></html>",
      nullptr);
  gtk_widget_show_all(window);
  pump_until([&] { return webkit_web_view_get_title(view) != nullptr && std::atol(webkit_web_view_get_title(view)) > 10; },
             std::chrono::seconds(60));
  const FwWindowRef xid = gdk_x11_window_get_xid(gtk_widget_get_window(window));

  const double peer = x11grab_ms_per_frame(frames);
  print("window_capture", time_snapshots(xid, runs), peer);
  gtk_widget_hide(window);
  pump_until([&] { return !gtk_widget_get_mapped(window); }, std::chrono::seconds(10));
  print("web_view", time_snapshots(xid, runs), peer);
  gtk_widget_destroy(window);
  return 0;
}
