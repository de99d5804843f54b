// The browser summary of a recording bundle: its `BrowserMedia`, derived from the newest save that
// parses and cached in "<bundle>/.cache/browser-summary.json" under a key that names the newest save
// and its fingerprint; and the name of the bundle's browser poster. Blocking file I/O on the caller's
// thread (the scan's blocking task, poster workers); no lock, no state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "common/json.h"
#include "library/browser_media.h"

namespace fw::library {

// "<size>:<seconds>.<9-digit nanoseconds>" of the file (links followed), "<size>:-" when its
// modification time lies before the epoch, "" when it cannot be examined.
std::string file_fingerprint(const std::filesystem::path& file);

// The summary of `bundle` (as the caller spells it) with its parsed "recording/metadata.json". Never
// fails: problems end in the default media. May create "<bundle>/.cache" and (re)write the cache file,
// through a temporary sibling and a rename, so a reader never meets a partial file.
BrowserMedia browser_media_for_bundle(const std::string& bundle, const json::Value& metadata);

// "<bundle>/.cache/browser-posters/<16 hex>.jpg", named from the media's source (its path with empty
// and "." components dropped), the source's fingerprint and the start. Creates nothing.
std::filesystem::path browser_poster_path(const std::string& bundle, const BrowserMedia& media);

// The cache file's text for `key` and `media` (compact `[key, {source, start, end, speed, duration,
// edited}]`), and its strict reading: six typed fields, no field twice, nothing after the array.
std::string summary_cache_text(const std::string& key, const BrowserMedia& media);
std::optional<std::pair<std::string, BrowserMedia>> read_summary_cache(std::string_view text);

}  // namespace fw::library
