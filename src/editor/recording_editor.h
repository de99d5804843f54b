// `open_recording_editor`: from a finished project bundle on disk to an editor window showing it.
// The bundle is loaded through the library, turned into an editor payload with the displays'
// geometry, titled after the project folder and opened by `open_editor_from_payload`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"
#include "editor/capture_profile.h"
#include "editor/editor_open.h"

namespace fw::editor {

// What the payload's screenshot images come from: an object with "filePath" in, a
// "data:image/png;base64," text or the error text out.
using InlineImage = std::function<std::expected<std::string, std::string>(const json::Value& source)>;

// The library's bundle services: the bundle description of a folder (its path as text), and the
// screenshot images as data URLs.
struct BundleLibrary {
  std::function<std::expected<json::Value, std::string>(const std::string& folder)> load_project_bundle;
  InlineImage inline_screenshot_data_url;
};

// The library's own services (bundle_library.cpp).
const BundleLibrary& project_bundle_library();

struct RecordingEditorRequest {
  std::filesystem::path folder;  // the project bundle
  bool background = false;
  std::optional<CaptureProfile> profile;
  std::optional<std::uint32_t> display_id;
};

// The editor payload of a loaded bundle description; `screen` is the display description. A
// screenshot bundle's images are inlined (the first failing extra image ends it, before the main
// image is read). Pure apart from `inline_image`.
std::expected<json::Value, std::string> recording_editor_payload(const json::Value& bundle,
                                                                 const RecordingEditorRequest& request,
                                                                 json::Value screen, const InlineImage& inline_image);

// "Framewell — <stem of the folder>"; "Recording" when the folder has no last name (the root, a
// path ending in "..") or its stem is not UTF-8.
std::string recording_editor_title(const std::filesystem::path& folder);

// Loads the bundle, builds the payload and opens it; `done` gets the label or the error text
// (the library's and the opener's word for word). Call from a task, never from the main thread.
// `screen` is the display description (capture::display_bounds_json in the application).
void open_recording_editor(EditorSystem& system, const BundleLibrary& library, json::Value screen,
                           RecordingEditorRequest request, OpenDone done);

// open_recording_editor, waiting for its answer (at most `limit`); for callers on their own task.
inline constexpr std::chrono::milliseconds kRecordingEditorWait{60000};

// With the application's library and displays.
Opened open_recording_editor_and_wait(EditorSystem& system, RecordingEditorRequest request,
                                      std::chrono::milliseconds limit);

}  // namespace fw::editor
