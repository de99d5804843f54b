// Media imported into a timeline: each source file copied into the bundle's "media/recordings" under
// the SHA-256 digest of its content, an existing copy reused by name. Blocking I/O: one call is one
// job on the blocking pool. Calls are independent; concurrent imports of equal content each write
// their own temporary file and rename it over the same name.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fw::timeline_import {

// Source path as sent → path of its copy (UTF-8, invalid sequences replaced); keys in byte order.
using ImportMap = std::map<std::string, std::string>;

// The bytes read per step of the digest.
inline constexpr std::size_t kDigestBufferBytes = 65536;

// Whether `bundle_path`, untrimmed, names an existing folder (links followed) whose last name
// (a trailing "/" allowed) has the extension "framewell".
bool is_project_bundle(std::string_view bundle_path);

// The copy's file name: "<64 hex digits>.<extension as is>", "bin" without an extension.
std::string copy_name(std::string_view digest_hex, std::string_view source_path);

// Imports `source_paths` in order; the first failure ends the job and copies made before it stay.
// Errors: "Import destination must be an existing Framewell project"; "Cannot import <source>:
// <cause>" when a source cannot be opened; the cause alone for the import folder, a read, the
// temporary file, the copy, the flush or the rename. No temporary file is left after a failure.
std::expected<ImportMap, std::string> copy_timeline_import_assets(std::string_view bundle_path,
                                                                  const std::vector<std::string>& source_paths);

}  // namespace fw::timeline_import
