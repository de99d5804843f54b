/*
 * Brings a saved recording to an editor, either straight into a new one or through a choice window
 * whose label is the key to the stored payload and title. The page's later calls find that entry
 * by their own window label. Finishing works on a copy, so a failed attempt leaves the entry for
 * another try; it goes once an editor has taken the recording, when the window is destroyed or
 * when the window cannot be built. The callbacks hold the TransferSystem by reference, so it must
 * outlive them.
 */
#include "editor_transfer/recording_destination.h"

#include <uuid/uuid.h>

#include <memory>

#include <fmt/format.h>

#include "editor/bench_sync.h"
#include "editor/editor_open.h"

namespace fw::editor_transfer {
namespace {

void open_new_editor(TransferSystem& system, json::Value payload, std::optional<std::string> title, LabelDone done) {
  editor::open_editor_from_payload(system.editors, std::move(payload), std::move(title),
                                   [done = std::move(done)](editor::Opened opened) { done(std::move(opened)); });
}

// Elements without a text label are skipped and do not end the search.
bool is_listed(const json::Value& targets, std::string_view label) {
  for (const auto& t : targets)
    if (t.is_object() && t.contains("label") && t["label"].is_string() && t["label"].get<std::string>() == label)
      return true;
  return false;
}

// The entry goes and the window is asked to go; then the receiving editor's label is the answer.
void clean_up(TransferSystem& system, const std::string& destination, std::string editor_label, const LabelDone& done) {
  // Removed before the window is destroyed, so a further finish from that window finds no choice.
  // The window's own destroy callback then erases a missing key, which does nothing.
  system.destinations.remove(destination);
  if (auto destroyed = system.editors.shell.destroy_window(destination); !destroyed)
    return done(std::unexpected(destroyed.error()));
  done(std::move(editor_label));
}

}  // namespace

void RecordingDestinations::put(const std::string& label, json::Value entry) {
  std::lock_guard lock(mutex_);
  entries_[label] = std::move(entry);
}
// Returns a copy, so the caller can go on using it unlocked after the entry has been removed.
std::optional<json::Value> RecordingDestinations::copy(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(label);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}
void RecordingDestinations::remove(const std::string& label) {
  std::lock_guard lock(mutex_);
  entries_.erase(label);
}
bool RecordingDestinations::contains(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(label);
}

std::string make_destination_label() {
  uuid_t bytes;
  uuid_generate_random(bytes);  // version 4, RFC 4122 variant
  // 36 characters of UUID text and the terminating NUL.
  char text[37];
  uuid_unparse_lower(bytes, text);
  return fmt::format("{}{}", kDestinationPrefix, text);
}

void open_recording_destination(TransferSystem& system, json::Value payload, std::optional<std::string> title,
                                LabelDone done) {
  editor::EditorShell& shell = system.editors.shell;
  // On this path no entry is stored and no window is built, so there is nothing to clean up
  // afterwards.
  if (shell.background_agent_mode() || editor::list_editor_targets(system.editors).empty())
    return open_new_editor(system, std::move(payload), std::move(title), std::move(done));

  const std::string label = make_destination_label();
  // Stored before the window exists, because its page may ask for the details as soon as it loads.
  system.destinations.put(label, json::Value{{"payload", std::move(payload)},
                                             {"title", title ? json::Value(*title) : json::Value(nullptr)}});
  PlainWindowSpec spec{.label = label,
                       .url = std::string(kDestinationUrl),
                       .title = std::string(kDestinationTitle),
                       .width = kDestinationWidth,
                       .height = kDestinationHeight,
                       .min_width = kDestinationMinWidth,
                       .min_height = kDestinationMinHeight,
                       .center = true};
  if (auto built = system.windows.create_window(spec); !built) {
    // No window was built, so no destroy callback will ever remove this entry.
    system.destinations.remove(label);
    return done(std::unexpected(built.error()));
  }
  // A window already gone (closed as soon as it was built) takes its entry with it.
  if (!shell.on_destroyed(label, [&system, label] { system.destinations.remove(label); }))
    system.destinations.remove(label);
  (void)shell.show_and_focus_window(label);  // a window that cannot be focused still offers the choice
  // This is the label of the choice window; the editor's label is answered later by
  // finish_recording_destination.
  done(label);
}

std::expected<json::Value, std::string> recording_destination_details(TransferSystem& system,
                                                                      std::string_view caller) {
  // The caller's label is the key, so a window that was not opened for a choice gets kChoiceGone.
  auto entry = system.destinations.copy(std::string(caller));
  if (!entry) return std::unexpected(std::string(kChoiceGone));
  json::Value title = entry->contains("title") ? (*entry)["title"] : json::Value(nullptr);
  // The editors are listed anew on each call, so the page sees those open now, not those open when
  // the window was built.
  return json::Value{{"title", std::move(title)}, {"editors", editor::list_editor_targets(system.editors)}};
}

void finish_recording_destination(TransferSystem& system, std::string caller, std::optional<std::string> target,
                                  LabelDone done) {
  auto entry = system.destinations.copy(caller);
  if (!entry) return done(std::unexpected(std::string(kChoiceGone)));
  json::Value payload = entry->contains("payload") ? (*entry)["payload"] : json::Value(nullptr);

  // No target means a new project. The stored title is used on this branch alone; a chosen editor
  // is sent just the project folder.
  if (!target) {
    std::optional<std::string> title;
    if (entry->contains("title") && (*entry)["title"].is_string()) title = (*entry)["title"].get<std::string>();
    return open_new_editor(system, std::move(payload), std::move(title),
                           [&system, caller, done](std::expected<std::string, std::string> opened) {
                             // Returning before clean_up keeps the window and its entry, so the
                             // user can choose again.
                             if (!opened) return done(std::move(opened));
                             clean_up(system, caller, std::move(*opened), done);
                           });
  }
  // The page's list may be old by now, so the target is looked up again before anything is sent to
  // it.
  if (!is_listed(editor::list_editor_targets(system.editors), *target))
    return done(std::unexpected(std::string("That editor was closed. Choose another editor or a new project.")));

  // The editor is brought forward, or resumed if parked, before the hand-over, since the event
  // goes to a window under the target label. The callback may run after this function has
  // returned, so it owns copies of the labels and payload.
  editor::focus_or_resume_editor(
      system.editors, system.editors.background.focus, *target,
      [&system, caller, target = *target, payload = std::move(payload), done](std::expected<void, std::string> focused) {
        if (!focused) return done(std::unexpected(focused.error()));
        // Checked after focusing: a payload without a text projectDir still brings the editor
        // forward, but no event is sent.
        if (!payload.is_object() || !payload.contains("projectDir") || !payload["projectDir"].is_string())
          return done(std::unexpected(std::string("Recording has no saved project")));
        // The window label doubles as the requestId. A second finish from the same window
        // therefore replaces the first wait in the registry, and the first ends with an error.
        json::Value event{{"requestId", caller}, {"sourcePath", payload["projectDir"]}};
        await_editor_confirmation(system.editors, system.pending, target, caller, std::string(kAddRecordingEvent),
                                  std::move(event),
                                  [&system, caller, target, done](std::expected<void, std::string> confirmed) {
                                    // A refusal, a closed editor or the deadline ends here, with
                                    // the choice window still open.
                                    if (!confirmed) return done(std::unexpected(confirmed.error()));
                                    clean_up(system, caller, target, done);
                                  });
      });
}

}  // namespace fw::editor_transfer
