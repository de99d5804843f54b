// Media that pages hand over as bytes: inline audio written into a recording folder, uploads stored
// in a bundle's "uploads" folder (or the application data folder's "local-uploads"), and the removal
// of uploads, and only of uploads. Blocking file-system calls; the commands run them on the main
// thread. No state between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fw::library {

// "<whole seconds since 1970>-<nanoseconds, nine digits>"; "0" before 1970.
std::string time_tag(std::chrono::system_clock::time_point now);

// The inline audio's extension: ASCII letters and digits of `extension` in order, case kept; "webm"
// when absent or nothing is left.
std::string clean_inline_extension(const std::optional<std::string>& extension);

// The upload's file name for `file_name` (a page's name, read as a path; only its last component
// counts): the cleaned stem, "-", `tag`, ".", the cleaned lower-case extension ("upload" and "bin"
// when nothing is left).
std::string upload_file_name(std::string_view file_name, std::string_view tag);

// The bundle that `bundle_path` names, trimmed of Unicode white space, when its extension is exactly
// "framewell"; the folder need not exist.
std::optional<std::filesystem::path> recognised_bundle(const std::optional<std::string>& bundle_path);

// The application data folder's "local-uploads", or nothing without a home folder.
std::optional<std::filesystem::path> local_uploads_dir();

// True when `path` is `folder` or lies below it, compared component by component.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// Creates `recording_dir` (with parents) and writes "inline-audio-<tag>.<extension>" there in place.
// Errors: "mkdir: <cause>", "write: <cause>".
std::expected<std::filesystem::path, std::string> save_inline_audio(const std::filesystem::path& recording_dir,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    const std::optional<std::string>& extension,
                                                                    std::chrono::system_clock::time_point now);

// Creates the upload folder of `bundle_path` (or `local_uploads`) and writes the upload there in
// place. `local_uploads` empty: no application data folder. Errors: "resolve app data dir: <cause>",
// "create local uploads dir <folder>: <cause>", "write upload file: <cause>".
std::expected<std::filesystem::path, std::string> save_upload_media(
    std::string_view file_name, std::span<const std::uint8_t> bytes, const std::optional<std::string>& bundle_path,
    const std::optional<std::filesystem::path>& local_uploads, std::chrono::system_clock::time_point now);

// Removes the regular file `file_path` when its canonical path lies inside `local_uploads` or the
// uploads folder of `bundle_path` (each canonicalised where it resolves). A blank path, a missing file
// and a folder answer success and remove nothing. Errors: "resolve upload file path: <cause>",
// "resolve app data dir: <cause>", "refusing to delete non-upload file <path>", "delete upload file
// <path>: <cause>".
std::expected<void, std::string> delete_upload_media(std::string_view file_path,
                                                     const std::optional<std::string>& bundle_path,
                                                     const std::optional<std::filesystem::path>& local_uploads);

// Writes `bytes` to `path` in place (created or truncated, 0666 before the umask; EINTR retried).
// Error: the cause.
std::expected<void, std::string> write_in_place(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace fw::library
