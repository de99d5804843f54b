// get_app_icon_png_for_pid: the largest _NET_WM_ICON of a window of the process, else the PNG icon
// of its desktop entry, scaled to 128×128 RGBA and written as PNG.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "displays/x11_connection.h"
#include "framewell_app_icon.h"
#include "framewell_capture.h"
#include "windows/window_list.h"

namespace fw::native {
namespace {

constexpr int kIconSize = 128;

// Rows are packed without padding, so pixel (x, y) starts at byte (y * width + x) * 4.
struct Rgba {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, straight alpha
};

// The largest icon of the _NET_WM_ICON list (width, height, then width × height ARGB cardinals).
std::optional<Rgba> largest_wm_icon(::Display* display, ::Window window) {
  auto values = x11::window_cardinals(display, window, "_NET_WM_ICON");
  std::optional<Rgba> best;
  // i stands on the width of an entry; the scan ends when no full width and height pair remains,
  // so the subtraction below cannot wrap.
  for (std::size_t i = 0; i + 2 <= values.size();) {
    const unsigned long w = values[i], h = values[i + 1];
    // The next entry can only be found through this one's size, so a bad size ends the scan and
    // keeps the best icon so far. The 4096 limit also keeps w * h at 16,777,216 or less, well
    // inside an int.
    if (w == 0 || h == 0 || w > 4096 || h > 4096 || values.size() - i - 2 < w * h) break;
    // Strictly larger, so the first of two equal sizes stays.
    if (!best || w * h > static_cast<unsigned long>(best->width) * best->height) {
      Rgba icon{static_cast<int>(w), static_cast<int>(h), std::vector<std::uint8_t>(w * h * 4)};
      for (std::size_t p = 0; p < w * h; ++p) {
        // 0xFFFF00FF, for example, becomes red 255, green 0, blue 255, alpha 255.
        const auto argb = static_cast<std::uint32_t>(values[i + 2 + p]);
        icon.pixels[p * 4 + 0] = (argb >> 16) & 0xff;
        icon.pixels[p * 4 + 1] = (argb >> 8) & 0xff;
        icon.pixels[p * 4 + 2] = argb & 0xff;
        icon.pixels[p * 4 + 3] = (argb >> 24) & 0xff;
      }
      best = std::move(icon);
    }
    // Skips the two size values and the pixels: 258 values for a 16×16 icon.
    i += 2 + w * h;
  }
  return best;
}

std::optional<Rgba> read_png_file(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  // Set between the two read calls: libpng converts whatever the file holds to this format, and
  // PNG_IMAGE_SIZE below depends on it.
  image.format = PNG_FORMAT_RGBA;
  Rgba icon{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  icon.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, icon.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return icon;
}

// Lists the data folders with the user's own first, which lets a user's desktop entry win over a
// system one. A relative XDG_DATA_HOME is ignored in favour of HOME.
std::vector<std::filesystem::path> data_dirs() {
  std::vector<std::filesystem::path> dirs;
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home == '/') {
    dirs.emplace_back(home);
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    dirs.push_back(std::filesystem::path(h) / ".local/share");
  }
  std::string list = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "/usr/local/share:/usr/share";
  // Empty and relative parts are dropped: "/a::b:/c" gives /a and /c.
  for (std::size_t start = 0; start <= list.size();) {
    auto colon = list.find(':', start);
    std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return dirs;
}

// The Icon= value of the desktop entry named after the WM_CLASS class or the executable.
std::optional<std::string> desktop_icon_name(const std::vector<std::string>& names) {
  std::error_code ec;
  for (const auto& dir : data_dirs()) {
    const auto apps = dir / "applications";
    if (!std::filesystem::is_directory(apps, ec)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(apps, ec)) {
      if (entry.path().extension() != ".desktop") continue;
      std::ifstream in(entry.path());
      std::string line, icon, wm_class, exec;
      const std::string stem = entry.path().stem().string();
      while (std::getline(in, line)) {
        // The first value of each key is kept, so a later group of the entry, such as an action
        // with its own Icon or Exec, does not replace it.
        if (line.starts_with("Icon=") && icon.empty()) icon = line.substr(5);
        if (line.starts_with("StartupWMClass=") && wm_class.empty()) wm_class = line.substr(15);
        if (line.starts_with("Exec=") && exec.empty()) {
          // "Exec=/usr/bin/some-app --flag" is cut at the first space to /usr/bin/some-app, then
          // reduced to some-app.
          exec = line.substr(5, line.find(' ', 5) == std::string::npos ? std::string::npos : line.find(' ', 5) - 5);
          exec = std::filesystem::path(exec).filename().string();
        }
      }
      // A matching entry without an icon does not end the search; another may still supply one.
      if (icon.empty()) continue;
      for (const auto& name : names) {
        // Empty names are skipped because an entry without StartupWMClass or Exec leaves those
        // strings empty and would match them.
        if (!name.empty() && (name == wm_class || name == stem || name == exec)) return icon;
      }
    }
  }
  return std::nullopt;
}

std::optional<Rgba> desktop_entry_icon(const std::vector<std::string>& names) {
  auto icon = desktop_icon_name(names);
  if (!icon) return std::nullopt;
  // front() is valid here, as desktop_icon_name never returns an empty string.
  if (icon->front() == '/') return read_png_file(*icon);
  std::error_code ec;
  std::optional<Rgba> best;
  for (const auto& dir : data_dirs()) {
    for (const auto& theme : {dir / "icons/hicolor", dir / "pixmaps"}) {
      // Candidates are the file directly in the folder and one per subfolder, such as
      // icons/hicolor/48x48/apps/name.png. They are listed unchecked; the loop below drops those
      // that do not exist.
      std::vector<std::filesystem::path> candidates{theme / (*icon + ".png")};
      if (std::filesystem::is_directory(theme, ec)) {
        for (const auto& size : std::filesystem::directory_iterator(theme, ec)) {
          candidates.push_back(size.path() / "apps" / (*icon + ".png"));
        }
      }
      for (const auto& file : candidates) {
        if (!std::filesystem::is_regular_file(file, ec)) continue;
        auto png = read_png_file(file);
        // Compared by the decoded pixel count, not the folder's name, across all data folders; on
        // a tie the earlier file stays.
        if (png && (!best || png->width * png->height > best->width * best->height)) best = std::move(png);
      }
    }
  }
  return best;
}

// Bilinear resampling to 128×128 over premultiplied colour, so transparent edges do not bleed.
std::vector<std::uint8_t> scale_to_icon(const Rgba& source) {
  // Needs a source of at least 1×1, or the clamps below get an upper bound under zero. Each axis
  // scales on its own, so a source that is not square is stretched.
  std::vector<std::uint8_t> out(kIconSize * kIconSize * 4);
  for (int y = 0; y < kIconSize; ++y) {
    // Maps pixel centres: with a 256 high source, row 0 lands on 0.5, halfway between source rows
    // 0 and 1. With a 64 high source it lands on -0.25 and is clamped to 0.
    const double sy = std::clamp((y + 0.5) * source.height / kIconSize - 0.5, 0.0, source.height - 1.0);
    const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, source.height - 1);
    const double fy = sy - y0;
    for (int x = 0; x < kIconSize; ++x) {
      const double sx = std::clamp((x + 0.5) * source.width / kIconSize - 0.5, 0.0, source.width - 1.0);
      const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, source.width - 1);
      const double fx = sx - x0;
      double acc[4] = {0, 0, 0, 0};
      const std::pair<int, int> taps[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
      const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      for (int t = 0; t < 4; ++t) {
        const std::uint8_t* p = &source.pixels[(static_cast<std::size_t>(taps[t].second) * source.width + taps[t].first) * 4];
        // The four weights sum to 1, so the alpha gathered in acc[3] stays between 0 and 1.
        const double a = p[3] / 255.0 * weights[t];
        acc[0] += p[0] * a;
        acc[1] += p[1] * a;
        acc[2] += p[2] * a;
        acc[3] += a;
      }
      std::uint8_t* o = &out[(static_cast<std::size_t>(y) * kIconSize + x) * 4];
      // Dividing by the gathered alpha makes the colour straight again. Half opaque red and half
      // fully transparent gives 127.5 / 0.5 = 255 red with alpha 128, not a darkened red.
      for (int c = 0; c < 3; ++c) o[c] = acc[3] > 0 ? static_cast<std::uint8_t>(std::clamp(acc[c] / acc[3] + 0.5, 0.0, 255.0)) : 0;
      o[3] = static_cast<std::uint8_t>(std::clamp(acc[3] * 255.0 + 0.5, 0.0, 255.0));
    }
  }
  return out;
}

}  // namespace
}  // namespace fw::native

// Gathers the largest icon over all windows of the process, and only if none has one looks for a
// desktop entry by the names collected on the way. Returns 0 with a malloc buffer that the caller
// must free, or -1; once both pointers are known to be non-null, a failure leaves them at null and
// 0.
extern "C" FW_NATIVE_EXPORT int32_t get_app_icon_png_for_pid(int32_t pid, uint8_t** out_bytes, uint32_t* out_length) {
  using namespace fw::native;
  if (!out_bytes || !out_length) return -1;
  *out_bytes = nullptr;
  *out_length = 0;
  if (pid <= 0) return -1;
  auto connection = x11::Connection::open();
  if (!connection) return -1;
  std::optional<Rgba> icon;
  std::vector<std::string> names;
  // A window in both lists is merely looked at twice: an equal size does not replace the icon, and
  // repeated names do not change the match.
  for (int which : {FW_WINDOW_LIST_STACKING, FW_WINDOW_LIST_CLIENT_LIST}) {
    for (const auto& window : list_windows(connection->get(), which)) {
      if (window.pid != pid) continue;
      auto candidate = largest_wm_icon(connection->get(), window.window);
      if (candidate && (!icon || candidate->width * candidate->height > icon->width * icon->height)) {
        icon = std::move(candidate);
      }
      names.push_back(window.app_name);
      names.push_back(x11::window_class(connection->get(), window.window).first);
    }
  }
  // Drops any X error the window reads left behind; the result rests only on what was read.
  connection->take_error();
  if (!icon) {
    if (names.empty()) return -1;  // no window: not an application
    names.push_back(process_name(pid));
    icon = desktop_entry_icon(names);
  }
  // Also upholds the size that scale_to_icon needs.
  if (!icon || icon->width <= 0 || icon->height <= 0) return -1;
  const std::vector<std::uint8_t> pixels = scale_to_icon(*icon);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kIconSize;
  image.height = kIconSize;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call then writes into a
  // buffer of that size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr) || size == 0) return -1;
  auto* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (!buffer) return -1;
  if (!png_image_write_to_memory(&image, buffer, &size, 0, pixels.data(), 0, nullptr)) {
    std::free(buffer);
    return -1;
  }
  *out_bytes = buffer;
  *out_length = static_cast<uint32_t>(size);
  return 0;
}
