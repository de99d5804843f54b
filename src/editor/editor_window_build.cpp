/*
 * Creates an editor window in strict stages. The label and the background keys are checked while
 * nothing is stored yet; then the payload and, for a resume, its frame are registered, the window
 * is created from a spec, background steps are applied, and the close, destroyed and page-ended
 * handlers go in. A failure after the first registration is undone by a matching rollback, so the
 * caller gets either the label or an error text. The instance token accompanies the records in the
 * shared registries, so that one build's removal does not take away those of another instance with
 * the same label.
 */
#include "editor/editor_window_build.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "diagnostics/watchdog_state.h"
#include "editor/background_build.h"
#include "editor/capture_profile.h"
#include "editor/editor_close_request.h"
#include "editor/editor_data_store.h"
#include "editor/editor_destruction.h"
#include "editor/editor_page_end.h"
#include "shell/editor_labels.h"

namespace fw::editor {
namespace {

using Built = std::expected<std::string, std::string>;

// An explicit null counts as absent, so {"captureProfile": null} builds like {}. The payload may
// be any JSON value; a string or an array simply has no keys. The caller indexes the const payload
// only after this answered true.
bool is_set(const json::Value& payload, const char* key) {
  if (!payload.is_object()) return false;
  const auto it = payload.find(key);
  return it != payload.end() && !it->is_null();
}

// Steps 2 to 5: the background keys of the payload.
struct BackgroundKeys {
  bool background = false;
  std::optional<CaptureProfile> profile;
  std::optional<std::uint32_t> display_id;
};

// The order of the checks decides which error is reported when several keys are wrong. A display
// id needs a profile and a profile needs the background flag, so a returned display_id implies
// both others.
std::expected<BackgroundKeys, std::string> check_background_keys(const json::Value& payload) {
  BackgroundKeys keys;
  if (payload.is_object()) {
    const auto flag = payload.find("backgroundOnly");
    // Only a JSON true sets the flag. The string "true" is not refused here; it counts as false
    // and can then trip the profile check at the end.
    keys.background = flag != payload.end() && flag->is_boolean() && flag->get<bool>();
  }
  if (is_set(payload, "captureProfile")) {
    auto profile = parse_capture_profile(payload["captureProfile"]);
    if (!profile) return std::unexpected(profile.error());
    keys.profile = *profile;
  }
  if (is_set(payload, "captureDisplayId")) {
    if (!is_native_display_id(payload["captureDisplayId"])) {
      return std::unexpected(std::string("captureDisplayId must be a positive native CG display id"));
    }
    if (!keys.profile) {
      return std::unexpected(std::string("captureDisplayId requires a hidden background editor with captureProfile"));
    }
    keys.display_id = static_cast<std::uint32_t>(payload["captureDisplayId"].get<std::int64_t>());
  }
  if (keys.profile && !keys.background) return std::unexpected(std::string("captureProfile is restricted to hidden background editors"));
  return keys;
}

}  // namespace

// The label goes into the query unescaped; build_editor_window calls this only after the label has
// parsed as the editor prefix and a number.
std::string editor_window_url(std::string_view label, bool resuming, bool background) {
  std::string url = fmt::format("index.html?window=editor&editorId={}", label);
  if (resuming) url += "&resuming=true";
  if (background) url += "&background=true";
  return url;
}

std::string default_editor_title(std::uint64_t number) { return fmt::format("Framewell \u2014 Editor {}", number); }

void place_editor_window(EditorWindowSpec& spec, bool background, const std::optional<EditorGeometry>& geometry,
                         const std::optional<DisplayFrame>& virtual_display) {
  if (background) return;
  if (geometry) {
    spec.x = geometry->x;
    spec.y = geometry->y;
    spec.width = geometry->width;
    spec.height = geometry->height;
    return;
  }
  if (virtual_display && virtual_display->width > 0) {
    // The offset is clamped so that a small display does not push the window past its corner:
    // width 1200 gives (1200 - 1400) / 2 = -100, hence 0, while width 1920 gives 260.
    spec.x = virtual_display->x + std::max((virtual_display->width - kEditorWidth) / 2, 0.0);
    spec.y = virtual_display->y + std::max((virtual_display->height - kEditorHeight) / 2, 0.0);
    return;
  }
  spec.center = true;
}

void register_editor_with_crash_watchdog(std::string_view label, std::optional<std::string> url,
                                         std::optional<std::string> title, std::uint64_t now_ms) {
  diagnostics::register_editor_watchdog(label, std::move(url), std::move(title), now_ms);
}

Built build_editor_window(EditorSystem& system, EditorBuild build) {
  EditorShell& shell = system.shell;
  EditorRegistries& registries = system.registries;
  const std::string& label = build.label;
  const EditorInstanceToken token = build.token;

  // The number only feeds the default title. The instance is told apart by the token, which may
  // differ from it.
  const auto number = shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix);
  if (!number) return std::unexpected(fmt::format("refusing non-editor window label '{}'", label));
  const auto keys = check_background_keys(build.payload);
  if (!keys) return std::unexpected(keys.error());
  const bool background = keys->background;
  // This must precede the store below, which would otherwise replace the payload of the running
  // editor.
  if (shell.is_web_view_open(label)) return std::unexpected(fmt::format("editor window '{}' is already open", label));

  const DataStoreId store_id = editor_data_store_identifier(shell.process_id(), shell.wall_clock_ns(), token);

  // The payload is moved away here, so whatever depends on its keys has to be read into `keys`
  // beforehand.
  registries.payloads.store(label, token, std::move(build.payload));
  if (build.resuming) {
    if (auto framed = registries.resume_frames.register_resume_frame(label, token); !framed) {
      // Only the payload is taken back: the frame that caused the refusal belongs to another
      // instance and must stay.
      registries.payloads.remove_if_current(label, token);
      return std::unexpected(framed.error());
    }
  }
  // Every failure from here on removes the payload and the resume frame this build registered.
  const auto undo_records = [&] {
    registries.payloads.remove_if_current(label, token);
    if (build.resuming) registries.resume_frames.remove_if_current(label, token);
  };

  EditorWindowSpec spec;
  spec.label = label;
  spec.url = editor_window_url(label, build.resuming, background);
  spec.title = build.title && !build.title->empty() ? *build.title : default_editor_title(*number);
  spec.width = kEditorWidth;
  spec.height = kEditorHeight;
  spec.min_width = kEditorMinWidth;
  spec.min_height = kEditorMinHeight;
  // Taken from the geometry even for a background editor, whose position and size
  // place_editor_window leaves alone.
  spec.maximized = build.geometry && build.geometry->maximized;
  spec.decorations = !keys->display_id.has_value();
  spec.focus = !background;
  const auto root = shell.data_store_root();
  if (root) spec.data_directory = editor_data_store_folder(*root, store_id);
  place_editor_window(spec, background, build.geometry,
                      background || build.geometry ? std::nullopt : shell.virtual_capture_display());

  if (auto created = shell.create_window(spec); !created) {
    undo_records();
    return std::unexpected("Failed to create editor window: " + created.error());
  }

  // A failure of the background steps leaves no window and none of this build's records behind.
  const auto fail_built = [&](std::string error) -> Built {
    (void)shell.destroy_window(label);
    // The destroyed handler is not installed yet at this stage, so the records have to be removed
    // by hand.
    undo_records();
    return std::unexpected(std::move(error));
  };
  if (keys->profile) {
    if (auto surface = build_capture_surface(system, label, *keys->profile, keys->display_id); !surface)
      return fail_built(surface.error());
  }
  shell.enable_webgpu(label);
  if (background) {
    if (auto kept = keep_background_editor_composited(system, label); !kept) return fail_built(kept.error());
  }
  // Registered only after the steps that end in fail_built, because that path does not unregister
  // from the watchdog.
  register_editor_with_crash_watchdog(label, spec.url, spec.title, shell.wall_clock_ms());
  if (!background) shell.hide_window("main");

  // The handlers hold copies of this record, but close_state is a shared pointer, so they and the
  // registry see one and the same state.
  EditorInstanceRecord record{label, token, std::make_shared<EditorCloseState>(), spec.data_directory, background};
  registries.close_states.set(label, CloseStateRecord{token, record.close_state});
  if (!build.resuming) registries.instance_tokens.set(label, token);
  // A window already gone (closed before its handlers were in place) is cleaned up at once.
  const bool handled = shell.on_close_requested(label, [&system, record] {
    return handle_editor_close_request(system, record);
  }) && shell.on_destroyed(label, [&system, record] { clean_up_destroyed_editor(system, record); }) &&
                       shell.on_page_ended(label, [&system, record](std::string_view reason) {
                         handle_editor_page_ended(system, record, reason);
                       });
  if (!handled) {
    // The && chain stops at the first refusal, so the destroyed handler may be absent; the
    // clean-up is therefore called directly.
    clean_up_destroyed_editor(system, record);
    return std::unexpected(fmt::format("Failed to create editor window: {} was closed while it was built", label));
  }
  if (!build.resuming && !background) (void)shell.show_and_focus_window(label);
  return label;
}

Built open_next_editor_window(EditorSystem& system, json::Value payload, std::optional<std::string> title) {
  const std::uint64_t n = draw_editor_number(system.registries);
  return build_editor_window(system, EditorBuild{fmt::format("editor-{}", n), std::move(payload), std::move(title),
                                                 std::nullopt, n, false});
}

}  // namespace fw::editor
