// The payloads of the editor windows: what each editor page is to open, stored per window label
// from the window's build until its destruction, in memory only. Each entry remembers the token of
// the instance it was stored for. One mutex, held for one operation; any thread.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "editor/editor_tokens.h"

namespace fw::editor {

// The keys of a benchmark open, stripped from the stored payload by the page's first fetch.
inline constexpr std::string_view kBenchKeys[] = {"benchOpenRequestId", "benchProjectPath", "benchLabel",
                                                   "benchCloseExistingEditors"};

class EditorPayloads {
 public:
  // Stores `payload` for the instance `token` of `label`, replacing an older entry.
  void store(std::string_view label, EditorInstanceToken token, json::Value payload);
  // A deep copy of the label's payload.
  std::optional<json::Value> copy(std::string_view label) const;
  // The value of `key` in the label's payload when that is an object holding the key.
  std::optional<json::Value> read_key(std::string_view label, std::string_view key) const;
  // Removes the label's payload while it belongs to the instance `token`; answers the removed value.
  std::optional<json::Value> remove_if_current(std::string_view label, EditorInstanceToken token);
  // Removes every entry whose label is an editor label ("editor-<n>").
  void remove_all_editors();
  // The copy taken before the four bench keys are removed from the stored object (a stored value
  // that is not an object is left as it is).
  std::optional<json::Value> copy_and_strip_bench_keys(std::string_view label);

 private:
  struct Entry {
    EditorInstanceToken token = 0;
    json::Value value;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;  // guarded by mutex_
};

// True only when the label's payload is an object whose "backgroundOnly" is the boolean true.
bool is_background_only_window(const EditorPayloads& payloads, std::string_view label);

// `copy` as the page receives it: an object gets "appSettings" (an object; any other value there
// becomes {}) with "useWebGpuRenderer" set to `use_webgpu`, other "appSettings" keys kept; any other
// value is answered unchanged.
json::Value with_app_settings(json::Value copy, bool use_webgpu);

// `consume_editor_payload`: null without an entry (no label check is made); otherwise the copy
// taken before the bench keys are stripped from the store, with the WebGPU preference of the
// settings file at `settings` (true when the path is unknown or the file gives no boolean) and,
// when the file holds any, its "exportFolders".
// Blocking file read; any thread.
json::Value consume_editor_payload(EditorPayloads& payloads, std::string_view editor_id,
                                   const std::optional<std::filesystem::path>& settings);

}  // namespace fw::editor
