// build/bench/framewell-bench-agent-preview-frame: one agent preview frame from a 1920 × 1080 BGRX
// capture (screen-like: flat areas, a gradient, text-like strokes) to the page, step by step, beside
// `cjpeg` at the same settings (quality 94, 1 × 1 sampling, baseline, no Huffman optimisation) on the
// same picture, in one run. Needs X for the page: run it inside tests/e2e/rig. Prints
//
//   figure agent_preview_<step> ours=<ms>
//   figure agent_preview_jpeg ours=<ms> cjpeg=<ms> ratio=<ours÷cjpeg> ours_bytes=<n> cjpeg_bytes=<n>
//   figure agent_preview_event kb=<KB per event>
//
// Steps: "sample" (the sampler's reduction), "jpeg" (the encoder into memory), "data_url" (Base64),
// "payload" (the event's JSON text), "deliver" (a WebKitGTK page sets the data URL as its picture and
// has decoded it), "total", and "frame_url" (the frame task's encoder-plus-Base64 call). cjpeg runs as
// a process reading the picture from /dev/shm (or /tmp), so its figure includes its start and file
// reading; ours is the encoder into memory. Medians of --runs runs (default 15).
//
//   framewell-bench-agent-preview-frame [--runs N] [--cjpeg PATH]
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent_preview/preview_frame_task.h"
#include "agent_preview/preview_frames.h"
#include "capture/base64.h"
#include "common/json.h"
#include "export/byte_sink.h"
#include "export/image_encoding.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
constexpr std::size_t kStride = kWidth * 4 + 64;  // padded rows, as capture buffers have

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<std::uint8_t> screen_like_bgrx() {
  std::vector<std::uint8_t> frame(kStride * kHeight, 0);
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = frame.data() + y * kStride + x * 4;
      std::uint8_t r = 240, g = 242, b = 245;  // window background
      if (y < 60) r = g = b = 40;                 // title bar
      else if (x < 280) r = 28, g = 32, b = 44;   // side bar
      else if (y > 700) {                         // a gradient picture
        r = static_cast<std::uint8_t>(x * 255 / kWidth);
        g = static_cast<std::uint8_t>((y - 700) * 255 / (kHeight - 700));
        b = 160;
      }
      noise = noise * 1103515245 + 12345;
      // Text-like strokes: short dark runs on the light area.
      if (y > 80 && y < 680 && x > 320 && (y / 18) % 2 == 0 && ((noise >> 16) & 7) == 0) r = g = b = 20;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
    }
  }
  return frame;
}

std::filesystem::path scratch_dir() {
  const std::filesystem::path shm = "/dev/shm";
  return std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
}

// Wall time of `argv` as a process in ms; -1 when it fails.
double run_process(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = ms_since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

// A page with one picture; deliver() hands it a data URL and waits until it is decoded.
class PreviewPage {
 public:
  PreviewPage() {
    window_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 320, 268);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                     }),
                     &loaded_);
    webkit_web_view_load_html(view_, "<html><body style='margin:0'><img id='p' style='width:300px'></body></html>",
                              "file:///");
    while (!loaded_) g_main_context_iteration(nullptr, TRUE);
  }
  ~PreviewPage() { gtk_widget_destroy(window_); }

  // ms from handing over the script to the page's decoded picture; -1 when it failed.
  double deliver(const std::string& payload_json) {
    struct Wait {
      bool done = false;
      bool ok = false;
    } wait;
    const std::string body =
        "const frame = JSON.parse(payload).frame;"
        "const img = document.getElementById('p');"
        "await new Promise((resolve, reject) => { img.onload = resolve; img.onerror = reject; img.src = frame; });"
        "await img.decode(); return img.naturalWidth;";
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    const auto start = Clock::now();
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          w->ok = value != nullptr && jsc_value_to_int32(value) == static_cast<int>(kWidth);
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
          w->done = true;
        },
        &wait);
    while (!wait.done) g_main_context_iteration(nullptr, TRUE);
    return wait.ok ? ms_since(start) : -1;
  }

 private:
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::string cjpeg = "cjpeg";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--cjpeg") cjpeg = argv[i + 1];
  }
  gtk_init(&argc, &argv);
  using namespace fw::agent_preview;

  const auto frame = screen_like_bgrx();
  PreviewPage page;
  std::vector<double> sample_ms, jpeg_ms, url_ms, payload_ms, deliver_ms, total_ms;
  std::size_t event_bytes = 0, jpeg_bytes = 0;
  PreviewPicture picture;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    picture = *downsample_preview_frame(frame.data(), frame.size(), kWidth, kHeight, kStride, kCompactPictureWidth);
    sample_ms.push_back(ms_since(start));

    auto step = Clock::now();
    fw::exports::ByteVectorSink jpeg;
    if (!fw::exports::encode_snapshot_jpeg(picture.rgb, picture.width, picture.height, {}, kPreviewJpegQuality, jpeg)) {
      std::fprintf(stderr, "encoding failed\n");
      return 1;
    }
    jpeg_ms.push_back(ms_since(step));
    jpeg_bytes = jpeg.bytes.size();

    step = Clock::now();
    const std::string again = "data:image/jpeg;base64," + fw::capture::encode_base64(jpeg.bytes);
    url_ms.push_back(ms_since(step));

    step = Clock::now();
    const fw::json::Value payload{{"beat", "2/3 · Open the menu"}, {"cursor", nullptr},   {"expanded", false},
                                  {"frame", again},                 {"handoff", {{"phase", "idle"}}},
                                  {"pointerApproval", {{"phase", "idle"}}}, {"preparing", nullptr}, {"subject", "Mail"}};
    const std::string text = fw::json::write(payload);
    payload_ms.push_back(ms_since(step));
    event_bytes = text.size();

    const double delivered = page.deliver(text);
    if (delivered < 0) {
      std::fprintf(stderr, "the page did not decode the picture\n");
      return 1;
    }
    deliver_ms.push_back(delivered);
    total_ms.push_back(ms_since(start));
  }

  // cjpeg on the same RGB picture.
  const auto dir = scratch_dir() / fmt::format("fw-agent-preview-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto ppm = dir / "frame.ppm", out = dir / "frame.jpg";
  {
    std::ofstream file(ppm, std::ios::binary);
    file << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    file.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
  }
  std::vector<double> cjpeg_ms;
  for (int run = 0; run < runs; ++run) {
    const double ms = run_process({cjpeg, "-quality", "94", "-sample", "1x1,1x1,1x1", "-baseline", "-dct", "int",
                                   "-outfile", out.string(), ppm.string()});
    if (ms < 0) {
      std::fprintf(stderr, "%s failed\n", cjpeg.c_str());
      std::filesystem::remove_all(dir);
      return 1;
    }
    cjpeg_ms.push_back(ms);
  }
  const auto cjpeg_bytes = std::filesystem::file_size(out);
  std::filesystem::remove_all(dir);

  // The frame task's own call: encoder and Base64 together.
  std::vector<double> frame_url_ms;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    if (!preview_frame_data_url(picture)) return 1;
    frame_url_ms.push_back(ms_since(start));
  }

  const double ours_jpeg = median(jpeg_ms), theirs = median(cjpeg_ms);
  fmt::print("figure agent_preview_sample ours={:.2f}\n", median(sample_ms));
  fmt::print("figure agent_preview_jpeg ours={:.2f} cjpeg={:.2f} ratio={:.2f} ours_bytes={} cjpeg_bytes={}\n", ours_jpeg,
             theirs, ours_jpeg / theirs, jpeg_bytes, cjpeg_bytes);
  fmt::print("figure agent_preview_frame_url ours={:.2f}\n", median(frame_url_ms));
  fmt::print("figure agent_preview_data_url ours={:.2f}\n", median(url_ms));
  fmt::print("figure agent_preview_payload ours={:.2f}\n", median(payload_ms));
  fmt::print("figure agent_preview_deliver ours={:.2f}\n", median(deliver_ms));
  fmt::print("figure agent_preview_total ours={:.2f}\n", median(total_ms));
  fmt::print("figure agent_preview_event kb={:.1f}\n", static_cast<double>(event_bytes) / 1024.0);
  return 0;
}
