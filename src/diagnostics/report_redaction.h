// The redaction a crash report passes through before anyone sees it: home folder paths, project
// bundle names and hardware identifier values. Plain text substitution; pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw::diagnostics {

// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// After each occurrence of `prefix`, the text up to and including the next ".framewell" on the same
// line becomes "[project].framewell"; a line without one after the prefix stays as it is.
std::string redact_project_bundle_names(std::string_view text, std::string_view prefix);

// A line whose text after its indent begins with one of `keys`, then optional white space and ":",
// becomes the indent, the key and ": [redacted]"; other lines come back unchanged.
std::string redact_hardware_identifiers(std::string_view line, std::span<const std::string_view> keys);

// The project prefixes of a Projects folder, in the three forms the report shows paths in: the
// path with its home part as "~" and a final "/", then percent-encoded, then that lower-cased.
std::vector<std::string> project_prefixes(std::string_view projects_folder, std::string_view home);

// The whole redaction: the four home forms become "~" (when `home` is not empty), bundle names after
// each prefix become "[project]", hardware identifier values are dropped; lines are joined with line
// feeds (no line feed after the last one).
std::string redact_report_text(std::string_view text, std::string_view home, std::span<const std::string> prefixes);

}  // namespace fw::diagnostics
