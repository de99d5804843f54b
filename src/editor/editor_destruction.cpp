/*
 * Clears up after an editor window has been destroyed. Registry entries go only while they still
 * carry the destroyed instance's token, so entries that belong to another instance under the same
 * label stay. After that "main" may be shown again, and the instance's data folder is deleted from
 * a spawned task that retries on timers. Those tasks and timers refer to the system, which must
 * therefore outlive them.
 */
#include "editor/editor_destruction.h"

#include <array>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "diagnostics/watchdog_state.h"
#include "shell/editor_labels.h"
#include "shell/tray_inputs.h"

namespace fw::editor {
namespace {

// Entry n is the wait before attempt n, counted from 0. The first attempt runs directly, so the
// waits add up to 100 + 500 + 2000 + 10000 = 12600 ms.
constexpr std::array<std::chrono::milliseconds, 5> kStoreRemovalDelays = {
    std::chrono::milliseconds(0), std::chrono::milliseconds(100), std::chrono::milliseconds(500),
    std::chrono::milliseconds(2000), std::chrono::milliseconds(10000)};

void attempt_store_removal(EditorSystem& system, std::string label, std::filesystem::path folder, std::size_t attempt) {
  if (system.shell.remove_data_store(folder)) return;
  // Attempt 4 is the last: 4 + 1 reaches the size of 5, so no further timer is set.
  if (attempt + 1 >= kStoreRemovalDelays.size()) {
    std::fputs(fmt::format("[editor-lifecycle] deferred data-store cleanup for {}; launch cleanup will retry\n", label)
                   .c_str(),
               stderr);
    return;
  }
  // Each retry is a new timer, so no thread sleeps through the wait. The lambda is mutable because
  // it moves its label and folder on to the next attempt.
  system.shell.run_after(kStoreRemovalDelays[attempt + 1],
                         [&system, label = std::move(label), folder = std::move(folder), attempt]() mutable {
                           attempt_store_removal(system, std::move(label), std::move(folder), attempt + 1);
                         });
}

}  // namespace

void clean_up_destroyed_editor(EditorSystem& system, const EditorInstanceRecord& record) {
  EditorRegistries& r = system.registries;
  r.close_states.remove_if_current(record.label, record.token);
  r.teardown_ready.remove_label_token_if_current(record.label, record.token);
  r.instance_tokens.remove_label_token_if_current(record.label, record.token);
  r.resume_frames.remove_if_current(record.label, record.token);
  r.activation_clicks.remove_if_current(record.label, record.token);
  r.payloads.remove_if_current(record.label, record.token);
  r.bench_ready.remove_label_token_if_current(record.label, record.token);
  {
    // The positions are locked by their user through their own mutex. This entry goes by label
    // alone, without a token check.
    const std::lock_guard hold(system.background.saved_positions.mutex());
    system.background.saved_positions.drop(record.label);
  }
  // The tray is refreshed after both removals, so that it no longer finds this editor in either.
  if (record.background) {
    system.background.open_names.remove(record.label);
    shell::remove_capturing_editor(record.label);
    system.shell.refresh_tray();
  }
  diagnostics::unregister_crash_watchdog(record.label);
  // Passing the background flag as `skip` means that the end of a background editor never brings
  // "main" up.
  show_main_if_no_editors_left(system, record.label, record.background);
  if (record.data_store) {
    // The label and folder are copied because the record is only a reference and may be gone when
    // the task runs.
    system.shell.spawn([&system, label = record.label, folder = *record.data_store]() mutable {
      remove_editor_data_store(system, std::move(label), std::move(folder));
    });
  }
}

void show_main_if_no_editors_left(EditorSystem& system, std::string_view label, bool skip) {
  // A counted open closes the old editors to make room for a new one; without this check the last
  // of them would bring "main" up in between.
  if (skip || system.shell.background_agent_mode() || system.registries.opens_in_flight.load() != 0) return;
  // Parked shells hold no page, so they are looked for among the windows and not the web views.
  // One is enough to keep "main" hidden, whatever its payload says.
  for (const std::string& other : system.shell.window_labels()) {
    if (other != label && shell::parse_label_number_suffix(other, shell::kParkedEditorLabelPrefix)) return;
  }
  for (const std::string& other : system.shell.web_view_labels()) {
    // The destroyed editor is passed over by label, whether or not the shell still lists it.
    if (other == label || !shell::parse_label_number_suffix(other, shell::kEditorLabelPrefix)) continue;
    // Background editors do not count: if only those are left, "main" is shown.
    if (!is_background_only_window(system.registries.payloads, other)) return;
  }
  if (system.shell.is_web_view_open("main")) system.shell.show_window("main");
}

void remove_editor_data_store(EditorSystem& system, std::string label, std::filesystem::path folder) {
  attempt_store_removal(system, std::move(label), std::move(folder), 0);
}

}  // namespace fw::editor
