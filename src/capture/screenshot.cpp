/*
 * Turns areas given in absolute desktop coordinates into display-relative crops, has the backend
 * take one frame for each, and returns the pixels as a PNG data URL with its size. A single
 * selection goes through capture_selection_core into take_screenshot_core; two or more are
 * captured one by one, laid out on one canvas and encoded once. Both paths pick a display with
 * find_crop_display and use that one choice for the crop and for the capture target, since its
 * index and origin belong together. Errors come back as strings and end the call at the first
 * failure.
 */
#include "capture/screenshot.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "capture/base64.h"
#include "capture/png_writer.h"

namespace fw::capture {
namespace {

// Titles are compared whole and with case, so a window whose title changes drops out of the
// exclusions until this list follows.
constexpr std::array<std::string_view, 5> kOwnWindowTitles = {"Settings", "Framewell", "Fluid Controls",
                                                               "Camera Preview", "Screen Capture Overlay"};

// min(a, b), or a when the comparison yields NaN (b is NaN).
double smaller_or_first(double a, double b) {
  // A NaN area size therefore survives this step; what becomes of it is up to the caller:
  // screenshot_crop turns it into 0, multi_selection_crop hands it on.
  if (std::isnan(a) || std::isnan(b)) return a;
  return std::min(a, b);
}

// Makes a size that fits an unsigned 32-bit number: 300.7 gives 300, -3080 gives 0. NaN is caught
// first because it would pass through clamp and trunc unchanged.
double hold_and_cut(double v) {
  if (std::isnan(v)) return 0;
  return std::trunc(std::clamp(v, 0.0, 4294967295.0));
}

std::string area_or_none(const std::optional<CaptureArea>& area) {
  return area ? "Some(" + describe(*area) + ")" : std::string("None");
}

// The prefix has to stay the same as the literal whose length take_screenshot_core subtracts when
// it logs the Base64 length.
std::string data_url(const std::vector<std::uint8_t>& png) { return "data:image/png;base64," + encode_base64(png); }

}  // namespace

// Makes two passes over the list, so a display that holds the whole area wins over an earlier one
// that holds only its centre. Within a pass the lowest index wins.
CropDisplay find_crop_display(const std::vector<CaptureArea>& displays, const CaptureArea& area) {
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const CaptureArea& d = displays[i];
    // Edges count as inside: an area that fills a display exactly is still wholly on it.
    if (area.x >= d.x && area.x + area.width <= d.x + d.width && area.y >= d.y && area.y + area.height <= d.y + d.height) {
      return {i, d.x, d.y, true, true};
    }
  }
  const double cx = area.x + area.width * 0.5, cy = area.y + area.height * 0.5;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const CaptureArea& d = displays[i];
    // On displays 0..1920 and 1920..3840, an area from x 1800 to 2200 has its centre at 2000 and
    // goes to display 1. A centre exactly on the shared edge, 1920, goes to display 0.
    if (d.x <= cx && cx <= d.x + d.width && d.y <= cy && cy <= d.y + d.height) return {i, d.x, d.y, false, true};
  }
  // Index 0 is only a fallback here. Both flags are false, and the origin is (0, 0) whatever the
  // real origin of display 0 is.
  return {0, 0, 0, false, false};
}

// `display` must be the entry at `choice.index`; the crop mixes the size of the one with the
// origin of the other.
CaptureArea multi_selection_crop(const CaptureArea& display, const CropDisplay& choice, const CaptureArea& area) {
  CaptureArea crop;
  // An area that starts left of or above the display is moved to its edge, not shortened: x 1800
  // with width 400 on a display at 1920 gives x 0 and width still 400.
  crop.x = std::max(area.x - choice.origin_x, 0.0);
  crop.y = std::max(area.y - choice.origin_y, 0.0);
  // What is left of the display can be negative when the area starts beyond it: 1920 - 5000 gives
  // a width of -3080.
  crop.width = smaller_or_first(area.width, display.width - crop.x);
  crop.height = smaller_or_first(area.height, display.height - crop.y);
  return crop;
}

// Builds on multi_selection_crop and changes only the sizes; the origin keeps any fraction it has.
CaptureArea screenshot_crop(const CaptureArea& display, const CropDisplay& choice, const CaptureArea& area) {
  CaptureArea crop = multi_selection_crop(display, choice, area);
  crop.width = hold_and_cut(crop.width);
  crop.height = hold_and_cut(crop.height);
  return crop;
}

std::vector<FrontEndTarget> own_window_exclusions(const std::vector<FrontEndTarget>& targets, std::int32_t own_pid) {
  std::vector<FrontEndTarget> kept;
  for (const FrontEndTarget& t : targets) {
    // The pid test keeps another application's window in the picture even when it is also called
    // "Settings".
    if (t.is_display || t.pid != own_pid) continue;
    if (std::find(kOwnWindowTitles.begin(), kOwnWindowTitles.end(), t.title) != kOwnWindowTitles.end()) kept.push_back(t);
  }
  return kept;
}

std::vector<FrontEndTarget> own_window_exclusions(const Backend& backend) {
  auto targets = backend.targets();
  // A failed target listing is not an error here: the capture goes on with nothing excluded.
  if (!targets) return {};
  return own_window_exclusions(*targets, static_cast<std::int32_t>(getpid()));
}

// Swaps the first and third byte of each pixel and keeps alpha, so {1, 2, 3, 4} becomes {3, 2, 1,
// 4}. One to three bytes left over at the end are dropped. Rows are taken as tightly packed, as no
// row stride is known here.
std::vector<std::uint8_t> bgra_to_rgba(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    out.insert(out.end(), {bytes[i + 2], bytes[i + 1], bytes[i], bytes[i + 3]});
  }
  return out;
}

std::vector<std::uint8_t> rgb_to_rgba(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out;
  // Dividing first counts whole pixels only: 7 bytes hold 2 pixels and reserve 8 bytes. The loop
  // drops the leftover byte in the same way, and each pixel gets alpha 255.
  out.reserve(bytes.size() / 3 * 4);
  for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) out.insert(out.end(), {bytes[i], bytes[i + 1], bytes[i + 2], 255});
  return out;
}

// Without an area or a target id the options keep their default target and crop. Both may be
// given: the area is handled first and sets target and crop, then the id replaces the target
// alone.
std::expected<ScreenshotResult, std::string> take_screenshot_core(std::optional<std::uint32_t> target_id,
                                                                  std::optional<CaptureArea> area,
                                                                  const Backend& backend) {
  say(fmt::format("Taking screenshot with target_id: {}, area: {}",
                  target_id ? fmt::format("Some({})", *target_id) : "None", area_or_none(area)));
  // Asked before displays or targets are read, so a missing permission is reported as such and not
  // as some later capture error.
  if (!backend.screen_capture_allowed()) return std::unexpected(std::string("Screen capture permission not granted"));

  CaptureOptions options;
  if (area) {
    say(fmt::format("Setting crop area (absolute coords): x={}, y={}, width={}, height={}", area->x, area->y,
                    area->width, area->height));
    const std::vector<CaptureArea> displays = list_active_displays(backend.displays());
    const CropDisplay choice = find_crop_display(displays, *area);
    // With no match the index is 0, so this entry must exist: the list may not be empty.
    const CaptureArea& display = displays[choice.index];
    if (choice.contains_area) {
      say(fmt::format("✅ Crop area is within display {} at ({}, {}) {}x{}", choice.index, display.x, display.y,
                      display.width, display.height));
    } else {
      say("⚠️ WARNING: Crop area spans multiple displays or is out of bounds!");
      say("   Available displays:");
      for (std::size_t i = 0; i < displays.size(); ++i) {
        say(fmt::format("   Display {}: x={}, y={}, width={}, height={}", i, displays[i].x, displays[i].y,
                        displays[i].width, displays[i].height));
      }
      // With neither flag set nothing is said here, and the capture goes on with display 0.
      if (choice.contains_centre) say(fmt::format("   Using display {} (contains area center)", choice.index));
    }
    // The sizes are cut to whole points at this step, so the log line below shows the crop that is
    // really requested.
    const CaptureArea crop = screenshot_crop(display, choice, *area);
    say(fmt::format("🔄 Converting to display-relative coords: ({}, {}) -> ({}, {}), size {}x{}", area->x, area->y,
                    crop.x, crop.y, crop.width, crop.height));
    say(fmt::format("🖥️ Will capture from display {}", choice.index));
    options.target = resolve_display_capture_target(choice.index, backend);
    options.crop = crop;
  }
  // Runs after the area block on purpose of precedence: whatever target the area chose is
  // overwritten here, while its crop stays in the options.
  if (target_id) {
    say(fmt::format("Getting target with ID: {}", *target_id));
    auto targets = backend.targets();
    if (!targets) {
      say("Failed to get targets for screenshot");
      return std::unexpected(std::string("Failed to get targets for screenshot"));
    }
    // The id is a position in the list just fetched, so it only fits a caller whose list has the
    // same order.
    if (*target_id < targets->size()) {
      say(fmt::format("Found target for ID: {}", *target_id));
      options.target = (*targets)[*target_id];
    } else {
      // Callers rely on this: an id past the end takes the main display.
      say(fmt::format("No target found for ID: {}", *target_id));
      // Clears a target set by the area block as well, not just an unset one.
      options.target.reset();
    }
  }
  // Read afresh for this capture, so windows opened or closed since an earlier screenshot are
  // taken into account.
  options.excluded = own_window_exclusions(backend);
  if (!options.excluded.empty()) {
    say(fmt::format("🚫 Excluding {} Framewell window(s) from screenshot", options.excluded.size()));
  }
  // The callback only logs the step names the backend reports; a name not listed here is ignored
  // and changes nothing.
  auto frame = backend.capture_one_frame(options, [](std::string_view step) {
    if (step == "create") say("Building capturer with options...");
    if (step == "start") say("Capturer created successfully, starting capture...");
    if (step == "frame") say("Getting next frame...");
    if (step == "captured") {
      say("Frame captured successfully, stopping capture...");
      say("Converting frame to base64...");
    }
  });
  if (!frame) return std::unexpected(frame.error());
  std::vector<std::uint8_t> rgba;
  // The encoder takes RGBA only, so each layout needs its own conversion, and any layout without
  // one is refused.
  if (frame->layout == PixelLayout::Bgra) {
    say(fmt::format("Processing BGRA frame: {}x{}", frame->width, frame->height));
    rgba = bgra_to_rgba(frame->bytes);
  } else if (frame->layout == PixelLayout::Rgb) {
    say(fmt::format("Processing RGB frame: {}x{}", frame->width, frame->height));
    rgba = rgb_to_rgba(frame->bytes);
  } else {
    say("Unsupported frame format");
    return std::unexpected(std::string("Unsupported frame format"));
  }
  say(fmt::format("Encoding to PNG: {}x{}, data length: {}", frame->width, frame->height, rgba.size()));
  // The encoder refuses data that is not exactly width × height × 4 bytes, so a frame with missing
  // or padded bytes ends here as an error.
  auto png = encode_rgba_png(frame->width, frame->height, rgba);
  if (!png) return std::unexpected("Failed to encode PNG: " + png.error());
  say(fmt::format("PNG encoding successful, size: {} bytes", png->size()));
  std::string data = data_url(*png);
  say(fmt::format("Base64 encoding successful, length: {}", data.size() - std::strlen("data:image/png;base64,")));
  say(fmt::format("Screenshot completed successfully: {}x{}", frame->width, frame->height));
  return ScreenshotResult{std::move(data), frame->width, frame->height};
}

// Checks the area first, whatever the type, so a "screen" selection with a bad area is refused
// too. These two early refusals skip the closing log line; later failures reach it.
std::expected<ScreenshotResult, std::string> capture_selection_core(const SelectionResult& selection,
                                                                    const Backend& backend) {
  say(fmt::format("Capture selection called with: {}", describe(selection)));
  if (selection.area) {
    const CaptureArea& a = *selection.area;
    // Written as a negated comparison so that NaN is refused along with 0 and negative sizes.
    if (!(a.width > 0) || !(a.height > 0)) {
      return std::unexpected(std::string("Invalid capture area: width and height must be positive"));
    }
    // Exactly 10000 is still accepted.
    if (a.width > 10000 || a.height > 10000) return std::unexpected(std::string("Invalid capture area: dimensions too large"));
  }
  std::expected<ScreenshotResult, std::string> result;
  const std::string& type = selection.selection_type;
  // The cases with an area come before the plain ones of the same type. A window is captured as
  // the part of the screen it covers; without an area it falls back to the full screen, whereas
  // "area" without one is an error.
  if (type == "window" && selection.area) {
    say(fmt::format("Capturing window via crop area: {}", describe(*selection.area)));
    result = take_screenshot_core(std::nullopt, selection.area, backend);
  } else if (type == "window") {
    say("Window area not provided; capturing full screen as fallback");
    result = take_screenshot_core(std::nullopt, std::nullopt, backend);
  } else if (type == "screen") {
    say("Capturing full screen");
    result = take_screenshot_core(std::nullopt, std::nullopt, backend);
  } else if (type == "area" && selection.area) {
    say(fmt::format("Capturing area: {}", describe(*selection.area)));
    result = take_screenshot_core(std::nullopt, selection.area, backend);
  } else if (type == "area") {
    result = std::unexpected(std::string("No area specified for area selection"));
  } else {
    result = std::unexpected(std::string("Invalid selection type"));
  }
  if (result) {
    say(fmt::format("Capture selection completed successfully: {}x{}", result->width, result->height));
  } else {
    say(fmt::format("Capture selection failed: {}", result.error()));
  }
  return result;
}

// Measures all captures first, then copies them row by row. Captures of 600x400 and 200x800 give a
// canvas of 808x800, the second starting at x 608.
Canvas compose_selection_canvas(const std::vector<CapturedArea>& captures) {
  Canvas canvas;
  std::uint32_t width = 0, height = 0;
  for (const CapturedArea& c : captures) {
    width += c.width;
    height = std::max(height, c.height);
  }
  // The check for an empty list matters: size() - 1 would wrap around at 0.
  if (!captures.empty()) width += 8 * static_cast<std::uint32_t>(captures.size() - 1);
  canvas.width = width;
  canvas.height = height;
  // Zeroed RGBA is transparent, so the gaps and the space below shorter captures need no further
  // work.
  canvas.rgba.assign(static_cast<std::size_t>(width) * 4 * height, 0);
  std::uint64_t x = 0;
  for (const CapturedArea& c : captures) {
    const std::size_t row_bytes = static_cast<std::size_t>(c.width) * 4;
    for (std::uint32_t r = 0; r < c.height; ++r) {
      const std::size_t from = r * row_bytes;
      // Offsets are in bytes, x in pixels. Row 1 of a capture at x 608 on a canvas 808 wide starts
      // at (808 + 608) * 4 = 5664.
      const std::size_t to = (static_cast<std::size_t>(r) * width + x) * 4;
      // Guards both ends of the copy. A row the capture has too few bytes for is left transparent
      // instead of being read past the end.
      if (from + row_bytes > c.rgba.size() || to + row_bytes > canvas.rgba.size()) continue;
      std::memcpy(canvas.rgba.data() + to, c.rgba.data() + from, row_bytes);
    }
    // The 8 must match the gap used for the total width above, or the last capture would not end
    // at the canvas edge.
    x += c.width + 8;
  }
  return canvas;
}

// Captures in the order of the list, which is also the order from left to right. The first failure
// discards the captures already made.
std::expected<ScreenshotResult, std::string> capture_multiple_selections(const std::vector<SelectionResult>& selections,
                                                                         const Backend& backend) {
  say(fmt::format("Capturing {} selections for combined screenshot", selections.size()));
  if (selections.empty()) return std::unexpected(std::string("No selections provided"));
  // A single selection takes the other path, with its type and size checks and whole-point crop;
  // the loop below looks at the area alone.
  if (selections.size() == 1) return capture_selection_core(selections.front(), backend);
  std::vector<CapturedArea> captures;
  for (std::size_t i = 0; i < selections.size(); ++i) {
    if (!selections[i].area) return std::unexpected(std::string("No area in selection"));
    const CaptureArea& area = *selections[i].area;
    say(fmt::format("  Capturing raw pixels for area {} ({}x{})...", i, std::llround(area.width), std::llround(area.height)));
    // Displays are listed again for each area, so index and origin come from the same moment as
    // the capture.
    const std::vector<CaptureArea> displays = list_active_displays(backend.displays());
    const CropDisplay choice = find_crop_display(displays, area);
    CaptureOptions options;
    // Computed crops can reach past the display (or come out negative); the capturer holds them to
    // the display and refuses an empty one.
    options.crop = multi_selection_crop(displays[choice.index], choice, area);
    options.target = resolve_display_capture_target(choice.index, backend);
    options.excluded = own_window_exclusions(backend);
    if (!options.excluded.empty()) {
      say(fmt::format("🚫 Excluding {} Framewell window(s) from screenshot", options.excluded.size()));
    }
    auto frame = backend.capture_one_frame(options);
    if (!frame) return std::unexpected(frame.error());
    // Unlike the single screenshot, this path takes BGRA only; an RGB frame is an error.
    if (frame->layout != PixelLayout::Bgra) return std::unexpected(std::string("Unsupported frame format"));
    say(fmt::format("  Area {} captured: {}x{}", i, frame->width, frame->height));
    captures.push_back({frame->width, frame->height, bgra_to_rgba(frame->bytes)});
  }
  Canvas canvas = compose_selection_canvas(captures);
  say(fmt::format("  Combining {} captures into {}x{} canvas...", captures.size(), canvas.width, canvas.height));
  say("  Encoding combined PNG...");
  auto png = encode_rgba_png(canvas.width, canvas.height, canvas.rgba);
  // The encoder's message is passed on bare, without the "Failed to encode PNG: " prefix of the
  // single path.
  if (!png) return std::unexpected(png.error());
  std::string data = data_url(*png);
  say(fmt::format("  Combined screenshot done: {}x{}, {} bytes PNG", canvas.width, canvas.height, png->size()));
  return ScreenshotResult{std::move(data), canvas.width, canvas.height};
}

}  // namespace fw::capture
