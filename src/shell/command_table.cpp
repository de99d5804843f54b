/*
 * Holds the fixed list of commands the interface accepts, with the mode, owner, body kind and
 * arguments of each, and finds a command by its name. The list is a compile-time constant, so the
 * static_asserts below it check its counts, names and argument lists during the build, and a row
 * that breaks a rule stops compilation. Two arrays are derived from it: row positions sorted by
 * name, which find_command searches, and the plain names in row order. Rows therefore stay grouped
 * by owner for the reader while lookup is a binary search. Nothing here changes at run time, so
 * any thread may call in without locking or set-up.
 */
#include "shell/command_table.h"

#include <algorithm>

namespace fw::shell {
namespace {

// The values are positional. The third is what sets opt apart from req, the fourth marks a list,
// and the last names a record type, left empty for kinds other than Record. A change to the field
// order of ArgSpec has to be carried into all six helpers, since swapping the two flags would
// still compile.
constexpr ArgSpec req(std::string_view key, ArgKind kind) { return {key, kind, false, false, {}}; }
// Differs from req in the third value alone. The table uses it for arguments such as "cleanup" of
// copy_image_file_to_clipboard.
constexpr ArgSpec opt(std::string_view key, ArgKind kind) { return {key, kind, true, false, {}}; }
// The kind is that of one element, so list("paths", ArgKind::Text) describes a list of texts. The
// third value stays false as in req, and there is no helper for a list that is also optional. Of
// the kinds passed here, args_are_well_formed accepts Text and F64; lists of records go through
// list_record, which supplies the record name they need.
constexpr ArgSpec list(std::string_view key, ArgKind kind) { return {key, kind, false, true, {}}; }
// Sets the kind itself, so a caller cannot pair a record name with another kind. The name must not
// be empty, or args_are_well_formed fails the build. Like the key, it is kept as a view, which is
// fine for the string literals used in the table because they live as long as the program.
constexpr ArgSpec req_record(std::string_view key, std::string_view record) {
  return {key, ArgKind::Record, false, false, record};
}
// The record form of opt: "area" of take_screenshot, for example, has kind Record, the optional
// flag set and the record name "CaptureArea".
constexpr ArgSpec opt_record(std::string_view key, std::string_view record) {
  return {key, ArgKind::Record, true, false, record};
}
// Here the record name describes each element and not the list, so "selections" of
// capture_multiple_selections is a list of "SelectionResult" records.
constexpr ArgSpec list_record(std::string_view key, std::string_view record) {
  return {key, ArgKind::Record, false, true, record};
}

// Arguments are listed in reading order: the first failing one decides the answer.
// clang-format off
constexpr CommandSpec kTable[] = {
    // 1: application shell
    {"get_arch", Mode::Sync, 1, BodyKind::Keys, {}},
    {"quit_app", Mode::Sync, 1, BodyKind::Keys, {}},
    {"relaunch_app", Mode::Async, 1, BodyKind::Keys, {}},
    {"open_path", Mode::Sync, 1, BodyKind::Keys, {req("path", ArgKind::Text)}},
    {"open_projects_folder", Mode::Sync, 1, BodyKind::Keys, {req("kind", ArgKind::Text)}},
    {"get_disk_space", Mode::Sync, 1, BodyKind::Keys, {}},
    {"read_system_memory_pressure", Mode::Sync, 1, BodyKind::Keys, {}},
    {"set_replicate_menu_checked", Mode::Sync, 1, BodyKind::Keys, {req("checked", ArgKind::Bool)}},
    {"take_pending_open_files", Mode::Sync, 1, BodyKind::Keys, {}},
    {"copy_image_file_to_clipboard", Mode::Async, 1, BodyKind::Keys, {
        req("path", ArgKind::Text), opt("cleanup", ArgKind::Bool)}},
    {"allow_asset_access_for_path", Mode::Sync, 1, BodyKind::Keys, {req("path", ArgKind::Text)}},
    {"set_app_webgpu_renderer_preference", Mode::Sync, 1, BodyKind::Keys, {req("enabled", ArgKind::Bool)}},
    {"open_settings", Mode::Async, 1, BodyKind::Keys, {}},
    {"open_welcome_window", Mode::Async, 1, BodyKind::Keys, {}},
    {"open_ai_setup_window", Mode::Async, 1, BodyKind::Keys, {opt("automatic", ArgKind::Bool)}},
    {"open_ai_agent_window", Mode::Async, 1, BodyKind::Keys, {}},
    {"open_fluid_controls", Mode::Async, 1, BodyKind::Keys, {}},
    {"open_file_browser", Mode::Async, 1, BodyKind::Keys, {}},
    {"get_onboarding_complete", Mode::Async, 1, BodyKind::Keys, {}},
    {"set_onboarding_complete", Mode::Async, 1, BodyKind::Keys, {}},
    {"check_for_update", Mode::Async, 1, BodyKind::Keys, {}},
    {"download_update", Mode::Async, 1, BodyKind::Keys, {req("version", ArgKind::Text)}},
    // 3: capture sources and screenshots
    {"get_capture_targets", Mode::Async, 3, BodyKind::Keys, {}},
    {"get_display_info", Mode::Async, 3, BodyKind::Keys, {}},
    {"get_window_under_cursor", Mode::Async, 3, BodyKind::Keys, {
        req("x", ArgKind::F64), req("y", ArgKind::F64)}},
    {"get_app_icon", Mode::Async, 3, BodyKind::Keys, {req("pid", ArgKind::I32)}},
    {"take_screenshot", Mode::Async, 3, BodyKind::Keys, {
        opt("targetId", ArgKind::U32), opt_record("area", "CaptureArea")}},
    {"capture_selection", Mode::Async, 3, BodyKind::Keys, {req_record("selection", "SelectionResult")}},
    {"capture_multiple_selections", Mode::Async, 3, BodyKind::Keys, {
        list_record("selections", "SelectionResult")}},
    {"save_screenshot_bundle", Mode::Sync, 3, BodyKind::Keys, {
        req("primaryPngBase64", ArgKind::Text), req("primaryWidth", ArgKind::U32),
        req("primaryHeight", ArgKind::U32), list_record("extras", "ScreenshotBundleExtra"),
        req("sourceAreas", ArgKind::Json), req("recordingArea", ArgKind::Json),
        opt_record("cursorUnionBox", "CursorUnionBox")}},
    {"start_interactive_selection", Mode::Async, 3, BodyKind::Keys, {}},
    {"start_interactive_selection_video", Mode::Async, 3, BodyKind::Keys, {}},
    {"focus_selection_overlay", Mode::Sync, 3, BodyKind::Keys, {}},
    {"set_overlay_click_through", Mode::Async, 3, BodyKind::Keys, {
        req("enabled", ArgKind::Bool), opt("label", ArgKind::Text)}},
    {"close_overlay", Mode::Async, 3, BodyKind::Keys, {}},
    {"overlay_record_now", Mode::Async, 3, BodyKind::Keys, {req("source", ArgKind::Json)}},
    {"send_screenshot_result", Mode::Async, 3, BodyKind::Keys, {
        req_record("result", "ScreenshotResult"), req_record("selection", "SelectionResult")}},
    {"send_video_selection", Mode::Async, 3, BodyKind::Keys, {req_record("selection", "SelectionResult")}},
    {"add_video_source", Mode::Async, 3, BodyKind::Keys, {
        req_record("selection", "SelectionResult"), req("name", ArgKind::Text)}},
    // 4: encoder, camera, microphone and permissions
    {"check_platform_support", Mode::Async, 4, BodyKind::Keys, {}},
    {"check_permission", Mode::Async, 4, BodyKind::Keys, {}},
    {"request_permission", Mode::Async, 4, BodyKind::Keys, {}},
    {"check_camera_permission", Mode::Async, 4, BodyKind::Keys, {}},
    {"request_camera_permission", Mode::Async, 4, BodyKind::Keys, {}},
    {"check_microphone_permission", Mode::Async, 4, BodyKind::Keys, {}},
    {"request_microphone_permission", Mode::Async, 4, BodyKind::Keys, {}},
    {"agent_permission_status", Mode::Async, 4, BodyKind::Keys, {}},
    {"open_permission_settings", Mode::Async, 4, BodyKind::Keys, {req("pane", ArgKind::Text)}},
    {"list_camera_devices", Mode::Sync, 4, BodyKind::Keys, {}},
    {"list_audio_input_devices", Mode::Sync, 4, BodyKind::Keys, {}},
    {"set_camera_capture_config", Mode::Sync, 4, BodyKind::Keys, {
        req("longEdge", ArgKind::I32), req("fps", ArgKind::I32)}},
    {"open_camera_preview", Mode::Sync, 4, BodyKind::Keys, {
        req("deviceId", ArgKind::Text), req("deviceName", ArgKind::Text), req("index", ArgKind::U32),
        req("x", ArgKind::I32), req("y", ArgKind::I32), req("active", ArgKind::Bool)}},
    {"close_camera_preview", Mode::Sync, 4, BodyKind::Keys, {req("index", ArgKind::U32)}},
    {"show_camera_preview", Mode::Sync, 4, BodyKind::Keys, {
        req("deviceId", ArgKind::Text), req("size", ArgKind::I32), req("x", ArgKind::I32),
        req("y", ArgKind::I32)}},
    {"update_camera_preview_layout", Mode::Sync, 4, BodyKind::Keys, {
        req("deviceId", ArgKind::Text), req("size", ArgKind::I32), req("x", ArgKind::I32),
        req("y", ArgKind::I32)}},
    {"hide_camera_preview", Mode::Sync, 4, BodyKind::Keys, {req("deviceId", ArgKind::Text)}},
    {"toggle_camera_source", Mode::Async, 4, BodyKind::Keys, {req("deviceId", ArgKind::Text)}},
    {"set_recording_camera_enabled", Mode::Sync, 4, BodyKind::Keys, {
        req("deviceId", ArgKind::Text), req("enabled", ArgKind::Bool)}},
    {"start_mic_level_monitor", Mode::Sync, 4, BodyKind::Keys, {opt("deviceId", ArgKind::Text)}},
    {"read_mic_level_monitor", Mode::Sync, 4, BodyKind::Keys, {}},
    {"stop_mic_level_monitor", Mode::Sync, 4, BodyKind::Keys, {}},
    // 5: audio processing
    {"extract_wav_peaks", Mode::Async, 5, BodyKind::Keys, {
        req("filePath", ArgKind::Text), req("startTimeS", ArgKind::F64), req("durationS", ArgKind::F64),
        req("peaksPerSecond", ArgKind::U32)}},
    {"decode_audio_for_render", Mode::Async, 5, BodyKind::Keys, {req("sourcePath", ArgKind::Text)}},
    {"enhance_voice_with_deepfilter", Mode::Async, 5, BodyKind::Keys, {
        req("inputPath", ArgKind::Text), req("preset", ArgKind::Text), req("postFilter", ArgKind::Bool),
        opt_record("settings", "DeepFilterVoiceCustomSettings"), opt("clipStartSeconds", ArgKind::F64),
        opt("clipDurationSeconds", ArgKind::F64)}},
    {"preview_voice_cleanup_with_deepfilter", Mode::Async, 5, BodyKind::Keys, {
        req("inputPath", ArgKind::Text), req("preset", ArgKind::Text), req("postFilter", ArgKind::Bool),
        opt_record("settings", "DeepFilterVoiceCustomSettings"), req("centerTimeSeconds", ArgKind::F64),
        req("durationSeconds", ArgKind::F64)}},
    {"prune_voice_cleanup_outputs", Mode::Sync, 5, BodyKind::Keys, {
        req("sourcePath", ArgKind::Text), list("keepPaths", ArgKind::Text)}},
    {"test_audio_trim", Mode::Async, 5, BodyKind::Keys, {req("recordingDir", ArgKind::Text)}},
    // 6: recording session
    {"start_recording", Mode::Async, 6, BodyKind::Keys, {req_record("options", "RecordingOptions")}},
    {"notify_recording_started", Mode::Async, 6, BodyKind::Keys, {}},
    {"stop_recording", Mode::Async, 6, BodyKind::Keys, {}},
    {"h264_capture_plan", Mode::Sync, 6, BodyKind::Keys, {
        req("width", ArgKind::U32), req("height", ArgKind::U32), req("fps", ArgKind::U32)}},
    {"load_cursor_data", Mode::Sync, 6, BodyKind::Keys, {req("path", ArgKind::Text)}},
    {"load_key_data", Mode::Sync, 6, BodyKind::Keys, {req("path", ArgKind::Text)}},
    // 7: project library and storage
    {"list_framewell_files", Mode::Async, 7, BodyKind::Keys, {}},
    {"load_framewell_project", Mode::Sync, 7, BodyKind::Keys, {req("path", ArgKind::Text)}},
    {"local_path_exists", Mode::Sync, 7, BodyKind::Keys, {req("path", ArgKind::Text)}},
    {"read_video_file", Mode::Async, 7, BodyKind::Keys, {req("filePath", ArgKind::Text)}},
    {"save_file", Mode::Async, 7, BodyKind::Keys, {
        req("data", ArgKind::Bytes), req("filename", ArgKind::Text)}},
    {"copy_file", Mode::Async, 7, BodyKind::Keys, {
        req("sourcePath", ArgKind::Text), req("destPath", ArgKind::Text), opt("cleanupSource", ArgKind::Bool)}},
    {"delete_browser_item", Mode::Sync, 7, BodyKind::Keys, {req("path", ArgKind::Text)}},
    {"ensure_recording_posters", Mode::Async, 7, BodyKind::Keys, {list("paths", ArgKind::Text)}},
    {"copy_timeline_import_assets", Mode::Async, 7, BodyKind::Keys, {
        req("bundlePath", ArgKind::Text), list("sourcePaths", ArgKind::Text)}},
    {"save_project_state", Mode::Sync, 7, BodyKind::Keys, {
        req("path", ArgKind::Text), req("data", ArgKind::Text), req("manual", ArgKind::Bool),
        opt("label", ArgKind::Text)}},
    {"list_project_saves", Mode::Sync, 7, BodyKind::Keys, {req("path", ArgKind::Text)}},
    {"load_project_save", Mode::Sync, 7, BodyKind::Keys, {
        req("path", ArgKind::Text), req("timestamp", ArgKind::I64)}},
    {"delete_project_save", Mode::Sync, 7, BodyKind::Keys, {
        req("path", ArgKind::Text), req("timestamp", ArgKind::I64)}},
    {"save_inline_audio_to_project", Mode::Sync, 7, BodyKind::Keys, {
        req("recordingDir", ArgKind::Text), req("bytes", ArgKind::Bytes), opt("extension", ArgKind::Text)}},
    {"save_upload_media_to_disk", Mode::Sync, 7, BodyKind::Keys, {
        req("fileName", ArgKind::Text), req("bytes", ArgKind::Bytes), opt("bundlePath", ArgKind::Text)}},
    {"delete_upload_media_from_disk", Mode::Sync, 7, BodyKind::Keys, {
        req("filePath", ArgKind::Text), opt("bundlePath", ArgKind::Text)}},
    {"cache_get", Mode::Sync, 7, BodyKind::Keys, {
        req("bundle", ArgKind::Text), req("layer", ArgKind::Text), req("resolution", ArgKind::Text),
        req("frame", ArgKind::U32), req("hash", ArgKind::Text)}},
    {"cache_put", Mode::Sync, 7, BodyKind::Keys, {
        req("bundle", ArgKind::Text), req("layer", ArgKind::Text), req("resolution", ArgKind::Text),
        req("frame", ArgKind::U32), req("hash", ArgKind::Text), req("webpBytes", ArgKind::Bytes)}},
    {"cache_invalidate", Mode::Sync, 7, BodyKind::Keys, {
        req("bundle", ArgKind::Text), req("layer", ArgKind::Text), req("resolution", ArgKind::Text),
        opt("startFrame", ArgKind::U32), opt("endFrame", ArgKind::U32)}},
    {"cache_clear_all", Mode::Sync, 7, BodyKind::Keys, {req("bundle", ArgKind::Text)}},
    {"cache_prune", Mode::Sync, 7, BodyKind::Keys, {
        req("bundle", ArgKind::Text), opt("maxAgeSeconds", ArgKind::U64), opt("maxTotalBytes", ArgKind::U64)}},
    {"cache_stats", Mode::Sync, 7, BodyKind::Keys, {req("bundle", ArgKind::Text)}},
    {"thumbnail_sprite_cache_get", Mode::Sync, 7, BodyKind::Keys, {
        req("bundle", ArgKind::Text), req("key", ArgKind::Text)}},
    {"thumbnail_sprite_cache_put", Mode::Sync, 7, BodyKind::Keys, {
        req("bundle", ArgKind::Text), req("key", ArgKind::Text), req("imageBytes", ArgKind::Bytes),
        req("meta", ArgKind::Json)}},
    // 8: editor windows
    {"open_editor_window", Mode::Async, 8, BodyKind::Keys, {
        req("payload", ArgKind::Json), opt("title", ArgKind::Text)}},
    {"consume_editor_payload", Mode::Async, 8, BodyKind::Keys, {req("editorId", ArgKind::Text)}},
    {"count_live_editor_windows", Mode::Sync, 8, BodyKind::Keys, {}},
    {"list_open_editors", Mode::Sync, 8, BodyKind::Keys, {}},
    {"focus_editor_window", Mode::Async, 8, BodyKind::Keys, {req("windowLabel", ArgKind::Text)}},
    {"close_editor_window", Mode::Sync, 8, BodyKind::Keys, {req("windowLabel", ArgKind::Text)}},
    {"get_editor_teardown_token", Mode::Sync, 8, BodyKind::Keys, {req("windowLabel", ArgKind::Text)}},
    {"mark_editor_teardown_ready", Mode::Sync, 8, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("token", ArgKind::Text)}},
    {"cancel_editor_teardown", Mode::Sync, 8, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("token", ArgKind::Text)}},
    {"prepare_editor_window_park", Mode::Async, 8, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("token", ArgKind::Text)}},
    {"park_editor_window", Mode::Async, 8, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("token", ArgKind::Text)}},
    {"cancel_prepared_editor_window_park", Mode::Sync, 8, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("token", ArgKind::Text)}},
    {"complete_editor_window_resume", Mode::Sync, 8, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("token", ArgKind::Text)}},
    {"get_editor_parking_diagnostics", Mode::Sync, 8, BodyKind::Keys, {}},
    {"mark_editor_bench_request_ready", Mode::Sync, 8, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("token", ArgKind::Text)}},
    {"get_background_editor_capture_profile", Mode::Sync, 8, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text)}},
    // 9: editor capture, timeline transfer and mask tracking
    {"start_editor_window_recording", Mode::Async, 9, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req_record("options", "EditorWindowRecordingOptions")}},
    {"stop_editor_window_recording", Mode::Async, 9, BodyKind::Keys, {req("windowLabel", ArgKind::Text)}},
    {"get_editor_window_recording_status", Mode::Sync, 9, BodyKind::Keys, {}},
    {"capture_editor_screenshot", Mode::Async, 9, BodyKind::Keys, {
        opt("windowLabel", ArgKind::Text), req("outputPath", ArgKind::Text)}},
    {"open_recording_destination", Mode::Async, 9, BodyKind::Keys, {
        req("payload", ArgKind::Json), opt("title", ArgKind::Text)}},
    {"recording_destination_details", Mode::Sync, 9, BodyKind::Keys, {}},
    {"finish_recording_destination", Mode::Async, 9, BodyKind::Keys, {opt("targetLabel", ArgKind::Text)}},
    {"complete_editor_import", Mode::Sync, 9, BodyKind::Keys, {
        req("requestId", ArgKind::Text), opt("error", ArgKind::Text)}},
    {"preview_timeline_transfer", Mode::Sync, 9, BodyKind::Keys, {
        opt("clientX", ArgKind::F64), opt("clientY", ArgKind::F64), req("itemCount", ArgKind::U64)}},
    {"drop_timeline_selection", Mode::Async, 9, BodyKind::Keys, {
        req("clientX", ArgKind::F64), req("clientY", ArgKind::F64), req("transfer", ArgKind::Json)}},
    {"start_media_mask_tracking", Mode::Sync, 9, BodyKind::Keys, {
        req_record("request", "StartMediaMaskTrackingRequest")}},
    {"get_media_mask_tracking_status", Mode::Sync, 9, BodyKind::Keys, {req("jobId", ArgKind::Text)}},
    {"cancel_media_mask_tracking", Mode::Sync, 9, BodyKind::Keys, {req("jobId", ArgKind::Text)}},
    // 10: export and rendering
    {"start_browser_render", Mode::Async, 10, BodyKind::Keys, {
        req_record("options", "StartCompositionRenderOptions")}},
    {"cancel_browser_render", Mode::Async, 10, BodyKind::Keys, {}},
    {"get_browser_render_progress", Mode::Async, 10, BodyKind::Keys, {}},
    {"signal_render_ready", Mode::Async, 10, BodyKind::Keys, {
        req("frame", ArgKind::U32), req("session", ArgKind::U64), opt("workerId", ArgKind::U32),
        opt("error", ArgKind::Text)}},
    {"signal_render_audio_complete", Mode::Async, 10, BodyKind::Keys, {req("session", ArgKind::U64)}},
    {"start_browser_snapshot", Mode::Async, 10, BodyKind::Keys, {
        req_record("options", "StartBrowserSnapshotOptions")}},
    {"set_render_params", Mode::Sync, 10, BodyKind::Keys, {
        req("overlaysJson", ArgKind::Text), req("backgroundColor", ArgKind::Text),
        req("backgroundImage", ArgKind::Text), req("sourceWidth", ArgKind::U32),
        req("sourceHeight", ArgKind::U32), opt("mockup3dJson", ArgKind::Text),
        opt("cursorDataJson", ArgKind::Text), opt("cursorSettingsJson", ArgKind::Text),
        opt("canvasPadding", ArgKind::I32), opt("editorSettingsJson", ArgKind::Text),
        opt("sourceAreasJson", ArgKind::Text), opt("bundlePath", ArgKind::Text)}},
    {"get_render_params", Mode::Sync, 10, BodyKind::Keys, {}},
    {"clear_render_params", Mode::Sync, 10, BodyKind::Keys, {}},
    {"start_composition_render", Mode::Async, 10, BodyKind::Keys, {
        req_record("options", "StartCompositionRenderOptions")}},
    {"add_composition_frame", Mode::Async, 10, BodyKind::Keys, {
        req("frameData", ArgKind::Bytes), req("timestampMs", ArgKind::I64)}},
    {"add_composition_frame_raw", Mode::Async, 10, BodyKind::Raw, {}},
    {"add_composition_frame_raw_rgba", Mode::Async, 10, BodyKind::Raw, {}},
    {"add_composition_audio", Mode::Async, 10, BodyKind::Keys, {
        list("samples", ArgKind::F64), req("timestampMs", ArgKind::I64)}},
    {"add_composition_audio_raw", Mode::Async, 10, BodyKind::Raw, {}},
    {"finish_composition_render", Mode::Async, 10, BodyKind::Keys, {}},
    {"begin_render_audio_output", Mode::Sync, 10, BodyKind::Keys, {
        req("session", ArgKind::U64), req("videoPath", ArgKind::Text), req("sampleRate", ArgKind::U32),
        req("numChannels", ArgKind::U32)}},
    {"append_render_audio_raw", Mode::Sync, 10, BodyKind::Raw, {}},
    {"mux_render_audio", Mode::Sync, 10, BodyKind::Keys, {
        req("session", ArgKind::U64), req("videoPath", ArgKind::Text)}},
    {"mux_render_audio_sources", Mode::Sync, 10, BodyKind::Keys, {
        req("session", ArgKind::U64), req("videoPath", ArgKind::Text), req("durationSeconds", ArgKind::F64),
        list_record("sources", "WebCodecsAudioSourceMuxInput")}},
    {"get_last_native_render_metrics", Mode::Sync, 10, BodyKind::Keys, {}},
    {"record_render_perf_report", Mode::Sync, 10, BodyKind::Keys, {req("report", ArgKind::Json)}},
    {"get_last_render_perf_report", Mode::Sync, 10, BodyKind::Keys, {}},
    // 11: agent bridge
    {"write_agent_response", Mode::Sync, 11, BodyKind::Keys, {req("content", ArgKind::Text)}},
    // 13: pointer choreography, driven takes and agent preview
    {"agent_preview_action", Mode::Sync, 13, BodyKind::Keys, {
        req("action", ArgKind::Text), opt("requestId", ArgKind::Text)}},
    // 14: AI client integration
    {"detect_ai_clients", Mode::Async, 14, BodyKind::Keys, {}},
    {"connect_ai_client", Mode::Async, 14, BodyKind::Keys, {req("clientId", ArgKind::Text)}},
    {"setup_mcp_agent", Mode::Async, 14, BodyKind::Keys, {req("agent", ArgKind::Text)}},
    {"list_custom_ai_clients", Mode::Sync, 14, BodyKind::Keys, {}},
    {"add_custom_ai_client", Mode::Sync, 14, BodyKind::Keys, {req_record("client", "CustomAiClient")}},
    {"remove_custom_ai_client", Mode::Sync, 14, BodyKind::Keys, {req("id", ArgKind::Text)}},
    {"ai_terminal_spawn", Mode::Sync, 14, BodyKind::Keys, {
        req("sessionId", ArgKind::Text), req("clientId", ArgKind::Text), opt("cwd", ArgKind::Text),
        opt("projectPath", ArgKind::Text), req("cols", ArgKind::U16), req("rows", ArgKind::U16),
        opt("standalone", ArgKind::Bool)}},
    {"ai_terminal_exists", Mode::Sync, 14, BodyKind::Keys, {req("sessionId", ArgKind::Text)}},
    {"ai_terminal_write", Mode::Sync, 14, BodyKind::Keys, {
        req("sessionId", ArgKind::Text), req("data", ArgKind::Text)}},
    {"ai_terminal_resize", Mode::Sync, 14, BodyKind::Keys, {
        req("sessionId", ArgKind::Text), req("cols", ArgKind::U16), req("rows", ArgKind::U16)}},
    {"ai_terminal_scrollback", Mode::Sync, 14, BodyKind::Keys, {req("sessionId", ArgKind::Text)}},
    {"ai_terminal_kill", Mode::Sync, 14, BodyKind::Keys, {req("sessionId", ArgKind::Text)}},
    // 15: diagnostics and crash recovery
    {"crash_watchdog_heartbeat", Mode::Sync, 15, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("windowKind", ArgKind::Text), opt("url", ArgKind::Text),
        opt("title", ArgKind::Text)}},
    {"crash_watchdog_note_error", Mode::Sync, 15, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("reason", ArgKind::Text)}},
    {"crash_watchdog_unregister", Mode::Sync, 15, BodyKind::Keys, {req("windowLabel", ArgKind::Text)}},
    {"crash_watchdog_simulate_stall", Mode::Sync, 15, BodyKind::Keys, {req("windowLabel", ArgKind::Text)}},
    {"get_crash_report", Mode::Sync, 15, BodyKind::Keys, {
        req("targetWindowLabel", ArgKind::Text), opt("reason", ArgKind::Text), opt("lagMs", ArgKind::U64)}},
    {"get_pending_crash_report", Mode::Sync, 15, BodyKind::Keys, {req("reportWindowLabel", ArgKind::Text)}},
    {"restart_framewell_after_crash", Mode::Sync, 15, BodyKind::Keys, {}},
    {"exit_framewell_after_crash", Mode::Sync, 15, BodyKind::Keys, {}},
    {"record_browser_logs", Mode::Sync, 15, BodyKind::Keys, {list_record("entries", "BrowserLogInput")}},
    {"get_current_app_pid", Mode::Sync, 15, BodyKind::Keys, {}},
    {"read_process_rss", Mode::Sync, 15, BodyKind::Keys, {}},
    {"get_editor_state_dir", Mode::Sync, 15, BodyKind::Keys, {}},
    {"write_debug_state", Mode::Sync, 15, BodyKind::Keys, {req("content", ArgKind::Text)}},
    {"write_perf_capture_result", Mode::Sync, 15, BodyKind::Keys, {req("content", ArgKind::Text)}},
    {"write_bench_result", Mode::Sync, 15, BodyKind::Keys, {req("content", ArgKind::Text)}},
    {"write_bench_status", Mode::Sync, 15, BodyKind::Keys, {req("content", ArgKind::Text)}},
    {"read_sync_calibration_request", Mode::Sync, 15, BodyKind::Keys, {}},
    {"write_sync_calibration_result", Mode::Sync, 15, BodyKind::Keys, {req("content", ArgKind::Text)}},
    {"write_sync_calibration_status", Mode::Sync, 15, BodyKind::Keys, {req("content", ArgKind::Text)}},
    {"set_editor_bench_presentation", Mode::Sync, 15, BodyKind::Keys, {
        opt("windowLabel", ArgKind::Text), req("enabled", ArgKind::Bool)}},
    {"start_editor_preview_clock", Mode::Sync, 15, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("fps", ArgKind::U32)}},
    {"stop_editor_preview_clock", Mode::Sync, 15, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("clockId", ArgKind::U64)}},
    {"wait_editor_preview_clock_until", Mode::Async, 15, BodyKind::Keys, {
        req("windowLabel", ArgKind::Text), req("clockId", ArgKind::U64), req("deadlineEpochMs", ArgKind::U64)}},
};
// clang-format on

constexpr std::size_t kCount = std::size(kTable);

// --- Build-time checks of the table ------------------------------------------------------------

constexpr bool is_snake_case(std::string_view name) {
  // The empty test has to come first, because front() and back() on an empty view are undefined.
  // An underscore at either end is refused, but two in a row inside a name pass, as does a digit
  // in any place, which h264_capture_plan needs.
  if (name.empty() || name.front() == '_' || name.back() == '_') return false;
  // The ranges are spelled out because std::islower and std::isdigit are not constexpr and depend
  // on the locale. Upper case, hyphens, spaces and bytes above 127 all fail.
  return std::ranges::all_of(
      name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Walks the whole table on each call, which costs nothing at run time because its calls are in
// static_asserts.
constexpr std::size_t count_mode(Mode mode) {
  // count_if returns a signed difference type; the cast lets the result be compared with sizes
  // such as kCount without mixing signs.
  return static_cast<std::size_t>(
      std::ranges::count_if(kTable, [mode](const CommandSpec& c) { return c.mode == mode; }));
}

// Goes by the owner number stored in the row, not by the section comment above it, so a row placed
// in the wrong section still counts for its own number. A number without rows, such as 2 or 12,
// gives 0.
constexpr std::size_t count_owner(int owner) {
  return static_cast<std::size_t>(
      std::ranges::count_if(kTable, [owner](const CommandSpec& c) { return c.owner == owner; }));
}

// Checks one row and returns false at the first broken rule. It runs as a predicate over the whole
// table in a static_assert, so it must stay constexpr, and a failure tells that some row is wrong
// but not which one.
constexpr bool args_are_well_formed(const CommandSpec& command) {
  // Tested before args() is used, so the loops below run only for a count within the limit. The
  // longest list is that of set_render_params with 12 arguments, so kMaxArgs cannot drop below 12
  // without failing the build.
  if (command.arg_count > kMaxArgs) return false;
  // Named arguments belong to keyed bodies. The Raw rows, such as append_render_audio_raw,
  // therefore have to leave their list empty.
  if (command.body == BodyKind::Raw && command.arg_count != 0) return false;
  const auto args = command.args();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgSpec& arg = args[i];
    // An empty key could not name an argument in the body.
    if (arg.key.empty()) return false;
    // Both sides are booleans, and the row is bad when they are equal. A Record with a name gives
    // true == false and passes, and a Text without one gives false == true and passes. A Record
    // without a name gives true == true and fails, and a Text with a name gives false == false and
    // fails too.
    if ((arg.kind == ArgKind::Record) == arg.record.empty()) return false;
    // Lists in the interface hold texts, numbers or records only.
    if (arg.list && arg.kind != ArgKind::Text && arg.kind != ArgKind::F64 && arg.kind != ArgKind::Record)
      return false;
    // Each key is compared only with those before it, so every pair is met once. For 12 arguments
    // that is 66 comparisons, few enough to need no sorting.
    for (std::size_t j = 0; j < i; ++j) {
      if (args[j].key == arg.key) return false;
    }
  }
  return true;
}

// Shorter names first, then byte order: the order find_command searches.
constexpr bool name_less(std::string_view a, std::string_view b) {
  // Gives a strict order, false for two equal names, as both the sort and the binary search
  // require. For example "quit_app" (8 bytes) comes before "open_path" (9 bytes) although 'q' is
  // after 'o', while "get_arch" comes before "quit_app" because their lengths match and the bytes
  // decide. Most comparisons of names with different lengths thus end without reading a character.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Sorts row numbers and leaves the rows where they are, so the table keeps its reading order and
// command_index keeps its meaning. A std::uint8_t holds 0 to 255, enough for the rows 0 to 185.
// Beyond 256 rows the cast below would wrap and point at wrong commands, so the element type would
// have to grow here, in the comparison and in the projection of find_command.
constexpr std::array<std::uint8_t, kCount> make_sorted_index() {
  std::array<std::uint8_t, kCount> index{};
  // Starts with every row number once in table order. Sorting only swaps entries, so each row
  // still appears exactly once afterwards.
  for (std::size_t i = 0; i < kCount; ++i) index[i] = static_cast<std::uint8_t>(i);
  // The entries are compared through the names they point at, not by their own values. The sort is
  // not stable, but that has no effect as long as names are distinct, which names_are_unique
  // checks on the result.
  std::ranges::sort(index,
                    [](std::uint8_t a, std::uint8_t b) { return name_less(kTable[a].name, kTable[b].name); });
  return index;
}

// Being constexpr, it is computed by the compiler and is ready before any dynamic initialisation
// runs, so find_command also works when called from the constructor of a global object.
constexpr auto kSortedIndex = make_sorted_index();

// Relies on the sorted order: equal names have equal length and bytes, so they end up next to each
// other and comparing neighbours is enough. That takes 185 comparisons for 186 names, where
// comparing every pair would take 17205.
constexpr bool names_are_unique() {
  // Starts at 1 because each step looks back at the entry before it.
  for (std::size_t i = 1; i < kCount; ++i) {
    if (kTable[kSortedIndex[i - 1]].name == kTable[kSortedIndex[i]].name) return false;
  }
  return true;
}

// The two length limits are the ones find_command uses to turn names away early. A row outside
// them would sit in the table and yet never be found, so this check keeps the table and the lookup
// in step.
constexpr bool names_are_well_formed() {
  return std::ranges::all_of(kTable, [](const CommandSpec& c) {
    // The limits are tight. "get_arch" and "quit_app" have 8 bytes, and
    // "preview_voice_cleanup_with_deepfilter" and "get_background_editor_capture_profile" have 37,
    // so a shorter or longer name needs a changed limit first.
    return c.name.size() >= kMinNameLength && c.name.size() <= kMaxNameLength && is_snake_case(c.name);
  });
}

// Adding a command means changing several numbers together: this total, the count of its mode and
// the count of its owner. A new sync command of owner 7, for example, takes kCommandCount from 186
// to 187, the sync count from 107 to 108 and the count of owner 7 from 24 to 25. The numbers in
// the messages are plain text and have to be edited by hand.
static_assert(kCount == kCommandCount, "the interface has 186 commands");
// Catches a mode changed in place, which the total cannot see: turning one sync row into an async
// one leaves 186 rows but gives 106 and 80.
static_assert(count_mode(Mode::Sync) == 107 && count_mode(Mode::Async) == 79,
              "107 sync and 79 async commands");
// The message repeats the two length limits as literals, so it has to follow when kMinNameLength
// or kMaxNameLength changes.
static_assert(names_are_well_formed(), "names are ASCII snake_case of 8 to 37 bytes");
// With two rows of the same name, find_command would stop at the first of them in the sorted index
// and the other could not be reached by name.
static_assert(names_are_unique(), "names are distinct");
// The function itself is the predicate, called once for each row.
static_assert(std::ranges::all_of(kTable, args_are_well_formed), "argument lists are well formed");
// Catches a row given the wrong owner number. Moving one from 7 to 8 keeps the total but makes the
// counts 23 and 17, so both numbers here must be changed on purpose.
static_assert(count_owner(1) == 22 && count_owner(3) == 17 && count_owner(4) == 22 && count_owner(5) == 6 &&
                  count_owner(6) == 6 && count_owner(7) == 24 && count_owner(8) == 16 &&
                  count_owner(9) == 13 && count_owner(10) == 23 && count_owner(11) == 1 &&
                  count_owner(13) == 1 && count_owner(14) == 12 && count_owner(15) == 23,
              "commands per owner");
// A row with an unlisted owner, say 2, raises kCount but none of these terms, so the two sides
// differ. A new owner number therefore has to be added to this sum as well as to the counts above.
static_assert(count_owner(1) + count_owner(3) + count_owner(4) + count_owner(5) + count_owner(6) +
                      count_owner(7) + count_owner(8) + count_owner(9) + count_owner(10) + count_owner(11) +
                      count_owner(13) + count_owner(14) + count_owner(15) ==
                  kCount,
              "every command has one of the listed owners");

// Copies the views and not the characters, so the names still point at the literals of the table.
// Entry i is the name of row i, in table order and not in the order of kSortedIndex, so a value
// from command_index also picks the right name here.
constexpr std::array<std::string_view, kCount> make_names() {
  std::array<std::string_view, kCount> names{};
  for (std::size_t i = 0; i < kCount; ++i) names[i] = kTable[i].name;
  return names;
}

// Kept as a constant with static storage because command_names hands out a span over it; a span
// over a local array would dangle once the function returned.
constexpr auto kNames = make_names();

}  // namespace

// The span points at the table itself and stays valid for the whole run. References to its
// elements can be passed to command_index, which copies of them cannot.
std::span<const CommandSpec> command_table() { return kTable; }

// Has the same length and order as command_table, so the two can be walked side by side with one
// index.
std::span<const std::string_view> command_names() { return kNames; }

// Subtracts the address of the first row, so the spec must be an element of the table, reached
// through command_table or find_command. For a copied CommandSpec the subtraction is undefined and
// the result meaningless. The values run from 0 to 185: "get_arch" gives 0 and "quit_app" gives 1.
std::size_t command_index(const CommandSpec& spec) { return static_cast<std::size_t>(&spec - kTable); }

// Matches the whole name byte for byte, so "Get_arch" is unknown. An unknown name gives nullptr,
// which the caller has to test before use; any other result points into the table and stays valid
// for the whole run. The binary search needs about eight comparisons for 186 names.
const CommandSpec* find_command(std::string_view name) {
  // Turns away names that cannot be in the table, such as an empty one or one of 38 bytes, without
  // a search. This is correct only because names_are_well_formed holds every row to the same
  // limits.
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return nullptr;
  // The projection turns each stored row number into its name, so the text is compared with names
  // and not with numbers. The comparison must be the name_less that sorted the index, since
  // another order would make the search miss names that exist. Declaring the result as a pointer
  // relies on std::array iterators being plain pointers, as they are in libstdc++ and libc++.
  const auto* found =
      std::ranges::lower_bound(kSortedIndex, name, name_less, [](std::uint8_t i) { return kTable[i].name; });
  // lower_bound gives the first name that is not less, which need not be equal. "quit_apq" sorts
  // after "quit_app" and so lands on the first name of 9 bytes, "cache_get", where the comparison
  // rejects it. A 37-byte name starting with 'z' sorts after every row and gives end(), which must
  // be tested first because it cannot be dereferenced.
  if (found == kSortedIndex.end() || kTable[*found].name != name) return nullptr;
  // Goes from the position in the sorted index back to the row itself, so the pointer suits
  // command_index.
  return &kTable[*found];
}

}  // namespace fw::shell
