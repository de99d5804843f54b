// The debug bridge folder, "<data_dir>/Framewell/debug-bridge", and the files that pages write into
// it for outside tools: whole-file results, the atomically replaced bench results and the appended
// bench status lines. Requests come from any process of this user; the folder is 0700 and every
// file written here 0600, which keeps other users out. Blocking file work; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::debug_bridge {

inline constexpr std::string_view kNoDataDir = "no application data dir";
inline constexpr std::string_view kNoHomeDir = "no home dir";

inline constexpr std::string_view kEditorStateFile = "editor-state.json";
inline constexpr std::string_view kPerfCaptureRequestFile = "perf-capture-request.json";
inline constexpr std::string_view kBenchRequestFile = "bench-request.json";
inline constexpr std::string_view kSyncCalibrationRequestFile = "sync-calibration-request.json";
inline constexpr std::string_view kDebugStateFile = "debug-state.json";
inline constexpr std::string_view kPerfCaptureResultFile = "perf-capture-result.json";
inline constexpr std::string_view kSyncCalibrationResultFile = "sync-calibration-result.json";
inline constexpr std::string_view kSyncCalibrationStatusFile = "sync-calibration-status.json";
inline constexpr std::string_view kBenchResultFile = "bench-result.json";
inline constexpr std::string_view kBenchStatusFile = "bench-status.jsonl";

// `debug_bridge_dir`: "<data_dir>/Framewell/debug-bridge", none without a home folder. Composes the
// path only; nothing is created.
std::optional<std::filesystem::path> debug_bridge_dir();

// Creates `folder` and its missing parents, each new one 0700, and takes the group's and others'
// bits off `folder` itself when this user owns it (a folder that older launches made 0755).
// Error: "mkdir: <cause>".
std::expected<void, std::string> create_bridge_dir(const std::filesystem::path& folder);

// `write_file_atomically`: `content` to "<stem>.tmp-<pid>" beside `target` (0600), then renamed over
// it. Errors "write: <cause>", "rename: <cause>".
std::filesystem::path atomic_temporary_path(const std::filesystem::path& target, std::uint32_t pid);
std::expected<void, std::string> write_file_atomically(std::uint32_t pid, std::string_view content,
                                                       const std::filesystem::path& target);

// The whole-file writers: creates the folder, then creates or truncates `folder / name` (new files
// 0600) and writes `content` byte for byte. Errors "mkdir: <cause>", "write: <cause>".
std::expected<void, std::string> write_whole_file(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view content);

// The handling process id that a bench result names: its "handlingAppPid", else its
// "handling_app_pid", which must be a JSON whole number 0..4294967295 written without fraction or
// exponent. Errors "invalid bench result JSON: <cause>", "bench result is missing handlingAppPid".
std::expected<std::uint32_t, std::string> bench_result_pid(std::string_view content);

// `write_bench_result` in `folder` for process `pid`: checks the named process, then writes the
// page's exact text to "bench-result.json" and "bench-result-<pid>.json" (both atomic).
std::expected<void, std::string> write_bench_result(const std::filesystem::path& folder, std::uint32_t pid,
                                                    std::string_view content);

// `write_bench_status`: appends `content` and a line feed to "bench-status.jsonl" (two writes).
// Errors "mkdir: <cause>", "open: <cause>", "write: <cause>", "write newline: <cause>".
std::expected<void, std::string> append_bench_status(const std::filesystem::path& folder, std::string_view content);

// `read_sync_calibration_request`: the parsed request, null when the file is not there. Errors
// "read: <cause>", "json parse: <cause>".
std::expected<json::Value, std::string> read_sync_calibration_request(const std::filesystem::path& folder);

// `read_process_rss`: resident bytes of this process from "/proc/self/statm" (its second field
// times the page size). Error "task_info failed: <errno>", the prefix kept for the pages.
std::expected<std::uint64_t, std::string> read_process_rss(const std::filesystem::path& statm = "/proc/self/statm");

}  // namespace fw::debug_bridge
