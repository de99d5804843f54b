/*
 * Turns a saved project bundle into an editor window: the description loaded for the folder is
 * reshaped into an editor payload, titled from the folder's name and handed to
 * `open_editor_from_payload`. The payload is first built in its recording form, and a bundle whose
 * kind is "screenshot" then has part of it overwritten. A failed load or image goes straight to
 * `done`, so the opener is never reached. The waiting variant runs the same path and turns the
 * callback into a future. Nothing is kept here between calls.
 */
#include "editor/recording_editor.h"

#include <cmath>
#include <future>
#include <memory>
#include <string_view>
#include <vector>

#include "capture/displays.h"
#include "common/utf8.h"

namespace fw::editor {
namespace {

// The bundle's value of `key` (null included), else `fallback`.
json::Value value_or(const json::Value& bundle, const char* key, json::Value fallback) {
  // Entries of "extraImages" can be of any JSON type, so a string or a number gives the fallback
  // too.
  if (!bundle.is_object()) return fallback;
  const auto it = bundle.find(key);
  // With fallback 1280, a bundle without "width" gives 1280, while {"width":null} gives null.
  return it == bundle.end() ? fallback : *it;
}

// JSON has no infinity or NaN; putting the null into the value itself lets code that reads the
// payload before it becomes text see it too.
json::Value finite_or_null(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

json::Value profile_json(const std::optional<CaptureProfile>& profile) {
  if (!profile) return nullptr;
  return json::Value{{"logicalWidth", profile->logical_width},
                     {"logicalHeight", profile->logical_height},
                     {"effectiveBackingScale", finite_or_null(profile->effective_backing_scale)},
                     {"encodedWidth", profile->encoded_width},
                     {"encodedHeight", profile->encoded_height}};
}

// The screenshot column: the extra images (in order, the first failure ending it), then the main one.
std::expected<void, std::string> put_screenshot_images(json::Value& payload, const json::Value& bundle,
                                                       const InlineImage& inline_image) {
  // An "extraImages" that is missing or not an array counts as no extra images, not as an error.
  json::Value extras = json::Value::array();
  const json::Value images = value_or(bundle, "extraImages", nullptr);
  if (images.is_array()) {
    for (const json::Value& entry : images) {
      auto data = inline_image(entry);
      if (!data) return std::unexpected(data.error());
      extras.push_back(json::Value{{"data", std::move(*data)},
                                   {"width", value_or(entry, "width", nullptr)},
                                   {"height", value_or(entry, "height", nullptr)}});
    }
  }
  // The payload is touched only once this last read has succeeded, so a failing image leaves it as
  // it was.
  auto main_image = inline_image(bundle);
  if (!main_image) return std::unexpected(main_image.error());
  payload["type"] = "screenshot";
  payload["data"] = std::move(*main_image);
  // The picture itself travels in "data"; the path on disk moves to "sourceFilePath".
  payload["filePath"] = nullptr;
  payload["sourceFilePath"] = value_or(bundle, "filePath", nullptr);
  payload["extraRecordings"] = std::move(extras);
  payload["hasRecordingMetadata"] = false;
  return {};
}

// The folder's last name with trailing separators and "." components left out; none for the root
// or a path ending in "..".
std::optional<std::string> last_name(const std::string& path) {
  // Each turn that continues drops at least the final dot, so the loop ends.
  // "/p/Demo.framewell/./" loses its slash, then the ".", then the next slash, and gives
  // "Demo.framewell".
  std::string_view rest(path);
  for (;;) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const auto slash = rest.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (name == ".") {
      rest.remove_suffix(1);
      continue;
    }
    // An empty name means the path was empty, or held nothing but separators and "." components.
    if (name.empty() || name == "..") return std::nullopt;
    return std::string(name);
  }
}

}  // namespace

std::expected<json::Value, std::string> recording_editor_payload(const json::Value& bundle,
                                                                 const RecordingEditorRequest& request,
                                                                 json::Value screen, const InlineImage& inline_image) {
  const json::Value area = value_or(bundle, "recordingArea", nullptr);
  json::Value selection = nullptr;
  // "selection" and "selectionArea" come from the same area, so both are null when the bundle has
  // none.
  if (!area.is_null()) {
    selection = json::Value{
        {"selection_type", "area"}, {"area", area}, {"target_id", value_or(bundle, "targetId", nullptr)}};
  }
  // The defaults of 1280, 720 and 10 stand in only for missing keys. The folder's path becomes
  // lossy text because a JSON string holds UTF-8, which a path need not be.
  json::Value payload{
      {"type", "recording"},
      {"data", value_or(bundle, "filePath", nullptr)},
      {"filePath", value_or(bundle, "filePath", nullptr)},
      {"width", value_or(bundle, "width", 1280)},
      {"height", value_or(bundle, "height", 720)},
      {"duration", value_or(bundle, "duration", 10)},
      {"selection", std::move(selection)},
      {"selectionArea", area},
      {"screenSize", std::move(screen)},
      {"projectDir", utf8::lossy(request.folder.native())},
      {"sourceAreas", value_or(bundle, "sourceAreas", nullptr)},
      {"extraRecordings", value_or(bundle, "extraRecordings", json::Value::array())},
      {"cursorUnionBox", value_or(bundle, "cursorUnionBox", nullptr)},
      {"mediaFiles", value_or(bundle, "mediaFiles", nullptr)},
      {"hasRecordingMetadata", true},
      {"backgroundOnly", request.background},
      {"captureProfile", profile_json(request.profile)},
      {"captureDisplayId", request.display_id ? json::Value(*request.display_id) : json::Value(nullptr)},
  };
  const json::Value kind = value_or(bundle, "kind", nullptr);
  // The type is tested before the text is taken, so a missing or numeric kind stays a recording.
  if (kind.is_string() && kind.get<std::string>() == "screenshot") {
    if (auto put = put_screenshot_images(payload, bundle, inline_image); !put) return std::unexpected(put.error());
  }
  return payload;
}

std::string recording_editor_title(const std::filesystem::path& folder) {
  std::string project = "Recording";
  if (auto name = last_name(folder.native())) {
    const auto dot = name->rfind('.');
    // Only the last extension goes: "a.b.framewell" gives "a.b". A leading dot starts no
    // extension, so ".framewell" stays whole.
    std::string stem = dot == std::string::npos || dot == 0 ? *name : name->substr(0, dot);
    if (utf8::is_valid(stem)) project = std::move(stem);
  }
  return "Framewell \u2014 " + project;
}

void open_recording_editor(EditorSystem& system, const BundleLibrary& library, json::Value screen,
                           RecordingEditorRequest request, OpenDone done) {
  // A load or image failure runs `done` on this thread before the function returns; past those
  // checks, answering is left to the opener.
  auto bundle = library.load_project_bundle(utf8::lossy(request.folder.native()));
  if (!bundle) return done(std::unexpected(bundle.error()));
  auto payload = recording_editor_payload(*bundle, request, std::move(screen), library.inline_screenshot_data_url);
  if (!payload) return done(std::unexpected(payload.error()));
  open_editor_from_payload(system, std::move(*payload), recording_editor_title(request.folder), std::move(done));
}

Opened open_recording_editor_and_wait(EditorSystem& system, RecordingEditorRequest request,
                                      std::chrono::milliseconds limit) {
  // The promise is shared with the callback because this function may time out and return first; a
  // late answer then still has a live promise to set. `std::function` also needs a copyable
  // callable, which a lambda owning the promise itself would not be.
  auto answer = std::make_shared<std::promise<Opened>>();
  std::future<Opened> opened = answer->get_future();
  open_recording_editor(system, project_bundle_library(), capture::display_bounds_json(), std::move(request),
                        [answer](Opened result) { answer->set_value(std::move(result)); });
  // The limit starts counting only here, after the bundle was loaded and its images inlined on
  // this thread. Running out ends the wait, not the open.
  if (opened.wait_for(limit) != std::future_status::ready) {
    return std::unexpected(std::string("timed out opening the recording's editor window"));
  }
  return opened.get();
}

}  // namespace fw::editor
