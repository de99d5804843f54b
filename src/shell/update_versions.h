// The updater's pure rules: version parts and their order, the check's answer built from the
// service's body, the accepted version texts and the download's names. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "config/app_identity.h"

namespace fw::shell {

// The running version the updater compares against.
inline constexpr std::string_view kRunningVersion = config::kVersionText;

// Pieces split at "."; each an unsigned 32-bit decimal (optional leading "+"); other pieces skipped.
std::vector<std::uint32_t> parse_version_parts(std::string_view text);
// -1, 0, 1: position by position, then the longer list is greater.
int compare_version_parts(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);
bool is_newer_version(std::string_view candidate, std::string_view running = kRunningVersion);
// Stable, newest first, by each entry's "version" text ("0" when it has none).
void sort_changelog_by_version(std::vector<json::Value>& entries);

// The check's answer from the service's body: null, or {"changelog": [...], "version": text}.
// Errors "json parse failed: <cause>" and "missing version field".
std::expected<json::Value, std::string> check_result_from_body(std::string_view body, std::string_view running = kRunningVersion);

// Accepts one to four dot-separated runs of ASCII digits; else "Invalid version: <version>".
std::expected<void, std::string> validate_update_version(std::string_view version);

// "Framewell_<version>_<arch>.dmg" and "v" + version with "." as "_".
std::string disk_image_name(std::string_view version);
std::string download_folder_segment(std::string_view version);
// "<base>/<segment>/<image name>", plain text joining.
std::string download_url(std::string_view base, std::string_view version);
// The base address's host followed by "/download" (no scheme).
std::string download_page_address(std::string_view base);

// The standard reason phrase of an HTTP status, "<unknown status code>" for others.
std::string_view http_reason_phrase(long status);

}  // namespace fw::shell
