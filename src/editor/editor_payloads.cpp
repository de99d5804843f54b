/*
 * Keeps one payload per window label and turns it into the answer the page fetches. Each entry
 * pairs the value with its instance token, so a late removal by an old instance cannot drop a
 * newer payload. A fetch copies the stored value and strips the benchmark keys from the store
 * under the same lock, then adds settings read from disk once the lock is released.
 */
#include "editor/editor_payloads.h"

#include "shell/app_settings_file.h"
#include "shell/editor_labels.h"

namespace fw::editor {

void EditorPayloads::store(std::string_view label, EditorInstanceToken token, json::Value payload) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(label), Entry{token, std::move(payload)});
}

std::optional<json::Value> EditorPayloads::copy(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(label);
  if (it == entries_.end()) return std::nullopt;
  return it->second.value;
}

std::optional<json::Value> EditorPayloads::read_key(std::string_view label, std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(label);
  if (it == entries_.end() || !it->second.value.is_object()) return std::nullopt;
  const auto found = it->second.value.find(key);
  if (found == it->second.value.end()) return std::nullopt;
  return *found;
}

std::optional<json::Value> EditorPayloads::remove_if_current(std::string_view label, EditorInstanceToken token) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(label);
  if (it == entries_.end() || it->second.token != token) return std::nullopt;
  json::Value removed = std::move(it->second.value);
  entries_.erase(it);
  return removed;
}

void EditorPayloads::remove_all_editors() {
  std::lock_guard lock(mutex_);
  // Labels that are not numbered editor labels, such as "main", keep their entries.
  std::erase_if(entries_, [](const auto& entry) {
    return shell::parse_label_number_suffix(entry.first, shell::kEditorLabelPrefix).has_value();
  });
}

std::optional<json::Value> EditorPayloads::copy_and_strip_bench_keys(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(label);
  if (it == entries_.end()) return std::nullopt;
  // Copied before the erase, so the first caller still sees the bench keys and later ones do not.
  json::Value copy = it->second.value;
  if (it->second.value.is_object()) {
    for (std::string_view key : kBenchKeys) it->second.value.erase(std::string(key));
  }
  return copy;
}

bool is_background_only_window(const EditorPayloads& payloads, std::string_view label) {
  const auto flag = payloads.read_key(label, "backgroundOnly");
  // The type test guards get, which throws on a value that is not a boolean.
  return flag && flag->is_boolean() && flag->get<bool>();
}

json::Value with_app_settings(json::Value copy, bool use_webgpu) {
  if (!copy.is_object()) return copy;
  // operator[] creates a null member when the key is absent, and the next line turns that into an
  // empty object.
  json::Value& settings = copy["appSettings"];
  if (!settings.is_object()) settings = json::Value::object();
  settings["useWebGpuRenderer"] = use_webgpu;
  return copy;
}

json::Value consume_editor_payload(EditorPayloads& payloads, std::string_view editor_id,
                                   const std::optional<std::filesystem::path>& settings) {
  auto copy = payloads.copy_and_strip_bench_keys(editor_id);
  if (!copy) return json::Value(nullptr);
  const bool use_webgpu = settings ? shell::read_webgpu_renderer_preference(*settings) : true;
  json::Value answer = with_app_settings(std::move(*copy), use_webgpu);
  if (settings && answer.is_object()) {
    json::Value folders = shell::read_export_folders(*settings);
    // with_app_settings has already made "appSettings" an object, so a key can be assigned in it
    // here.
    if (!folders.empty()) answer["appSettings"]["exportFolders"] = std::move(folders);
  }
  return answer;
}

}  // namespace fw::editor
