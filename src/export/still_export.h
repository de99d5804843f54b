// The still-image export: one frame of the open composition, rendered by the render page in the
// render window, snapshotted and written as PNG, JPEG or WebP with its colour profile into the
// Images library's "Exports" folder. It shares the progress record, the render session number, the
// cancel flag, the ready slot and the one "render-window" with the video export, so only one export
// runs at a time and a newer export or a cancel supersedes it.
//
// Both functions run on a blocking-pool thread for the whole export (up to about a minute of
// waits, slept through the host), never on the main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "export/image_export_writer.h"
#include "export/render_window_host.h"
#include "export/still_export_options.h"

namespace fw::exports {

// What an export reads of its surroundings; the command fills it from the process, tests with fakes.
struct StillExportContext {
  RenderWindowHost* host = nullptr;  // outlives the export
  // The Images library folder (`resolve_library_directory(ImageExport)`), or its error text.
  std::function<std::expected<std::filesystem::path, std::string>()> image_library_folder;
  // The local time for a generated name.
  std::function<std::tm()> local_time;
  // FRAMEWELL_RENDER_DEBUG as it is now (none when unset); read once per export.
  std::function<std::optional<std::string>()> render_debug_value;
  IccProfileCopy icc_profile_copy = nullptr;
};

// `start_browser_snapshot`: checks the options, takes the progress record ("Another export is
// already running" while it is active), clears the cancel flag, advances the render session, runs
// the export, then (unless superseded, which answers "Render superseded") retires and closes the
// render window and leaves the record "complete" (current frame 1) or "error" with the text.
// Answers the written file's path.
std::expected<std::string, std::string> start_browser_snapshot(const StartBrowserSnapshotOptions& options,
                                                               const StillExportContext& context);

// `run_browser_snapshot`: the export proper for the session `session`, from the file name to the
// saved file; answers the destination path. Leaves the render window open.
std::expected<std::string, std::string> run_browser_snapshot(const StartBrowserSnapshotOptions& options,
                                                             ImageFormat format, std::uint64_t session,
                                                             const StillExportContext& context);

}  // namespace fw::exports
