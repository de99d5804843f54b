/*
 * Turns one composited frame of an editor window into a PNG on disk. The capture first makes sure
 * that no recording holds the stream, then settles the window, its size and its native number,
 * takes the snapshot and tears the stream down, and finally converts, encodes and writes. The
 * order matters: each refusal before the snapshot leaves the stream untouched, and each failure
 * before the final write leaves the old file in place.
 */
#include "editor_window_capture/editor_screenshot.h"

#include <fmt/format.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "editor_window_capture/recording_start.h"
#include "export/stream_snapshot.h"
#include "library/cache_files.h"
#include "shell/editor_labels.h"

namespace fw::editor_window_capture {
namespace {

using Failure = std::unexpected<std::string>;

constexpr std::uint32_t kSnapshotTimeoutMs = 2500;

// The label alone is not enough: while a recording starts or finalizes, the slot can be empty and
// just a flag tells that the stream is in use.
bool recording_owns_stream(RecordingState& state) {
  if (state.starting.load() || state.finalizing.load()) return true;
  return state.label().has_value();
}

}  // namespace

void bgra_to_opaque_rgba(std::span<std::uint8_t> pixels) {
  // Works on whole 4-byte pixels; one to three bytes left over at the end stay unchanged, and an
  // empty span is a no-op.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    std::swap(pixels[i], pixels[i + 2]);
    pixels[i + 3] = 255;
  }
}

std::optional<std::string> lowest_editor_label(const std::vector<std::string>& labels) {
  std::optional<std::uint64_t> lowest;
  std::optional<std::string> chosen;
  for (const auto& label : labels) {
    const auto number = shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix);
    // Compares numbers, not text, so "editor-4" wins over "editor-12". Labels without a number are
    // passed over, and of two equal numbers the first stays.
    if (number && (!lowest || *number < *lowest)) {
      lowest = number;
      chosen = label;
    }
  }
  return chosen;
}

std::expected<std::string, std::string> capture_editor_screenshot(const ScreenshotParts& parts,
                                                                  const std::optional<std::string>& label,
                                                                  const std::string& output_path) {
  if (recording_owns_stream(*parts.state))
    return Failure(std::string(
        "editor screenshots are unavailable while an editor-window recording owns the shared native SCK stream"));
  std::string window;
  if (label) {
    if (!parts.window_open(*label)) return Failure(fmt::format("no window with label '{}'", *label));
    window = *label;
  } else {
    auto chosen = lowest_editor_label(parts.window_labels());
    if (!chosen) return Failure(std::string("no editor window open"));
    window = *chosen;
  }
  if (parts.shell == nullptr) return Failure("Failed to get NSWindow: " + parts.no_shell_text);
  editor::BackgroundShell& shell = *parts.shell;
  auto size = shell.inner_size(window);
  if (!size) return Failure("inner_size failed: " + size.error());
  if (size->width == 0 || size->height == 0) return Failure(std::string("window has zero size"));
  auto number = resolve_window_number(shell, window);
  if (!number) return Failure("Failed to get NSWindow: " + number.error());
  const auto ref = static_cast<FwWindowRef>(*number);

  auto pixels = parts.snapshot ? parts.snapshot(ref, size->width, size->height, kSnapshotTimeoutMs)
                               : exports::snapshot_stream_bgra(ref, size->width, size->height, kSnapshotTimeoutMs);
  // Runs before the snapshot's result is looked at, so a failed snapshot does not leave its stream
  // open.
  if (parts.teardown) parts.teardown(ref);
  else sck_teardown_stream(ref);
  if (!pixels) return Failure(pixels.error());
  bgra_to_opaque_rgba(*pixels);

  const std::filesystem::path path(output_path);
  // A bare file name has an empty parent and needs no folder.
  if (const auto parent = path.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Failure("mkdir: " + ec.message());
  }
  const exports::RgbaImage image{*pixels, size->width, size->height};
  // The PNG is completed in memory first; an encoder that fails halfway returns before the file on
  // disk is replaced.
  exports::ByteVectorSink png;
  auto encoded = parts.encode ? parts.encode(image, png) : exports::encode_snapshot_png(image, {}, png);
  if (!encoded) return Failure(encoded.error());
  const std::string_view bytes(reinterpret_cast<const char*>(png.bytes.data()), png.bytes.size());
  if (auto written = library::replace_file(path, bytes); !written)
    return Failure("Failed to create output file: " + written.error());
  return output_path;
}

}  // namespace fw::editor_window_capture
