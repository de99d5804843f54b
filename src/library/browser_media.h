// `BrowserMedia`, the preview summary of a recording bundle for the file browser, and its derivation
// from one saved editor state: which overlay's video plays, from where to where, at what speed, and
// how long the composition is. Pure functions of their arguments (no I/O); any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::library {

struct BrowserMedia {
  std::filesystem::path source;  // the video the preview plays
  double start = 0;              // seconds into `source`
  double end = 0;                // seconds into `source`
  double speed = 1.0;            // playback rate of `source`
  double duration = 0;           // seconds: the composition, or the recording when unedited
  bool edited = false;           // derived from a saved editor state
  friend bool operator==(const BrowserMedia&, const BrowserMedia&) = default;
};

// The media of an unedited bundle: "<bundle>/recording/<video_file>", 0 to the recording's length
// ("duration_ms" / 1000, 0 when absent) at speed 1.
BrowserMedia default_browser_media(const std::string& bundle, const json::Value& metadata);

// The media one save document (`ProjectSave`) yields for the bundle now at `bundle`, or `fallback`
// (with `edited` false) when its state has no usable visible video overlay.
BrowserMedia media_from_save(const std::string& bundle, const json::Value& save, const BrowserMedia& fallback);

// A video overlay that can stand for the preview: type "video", not the camera picture, not a screen
// replacement, positive finite "durationInFrames", and a numeric opacity (when given) above 0.
bool is_visible_video_overlay(const json::Value& overlay);

// An overlay's "src" as a file path: an absolute path unchanged, or an asset or file URL
// percent-decoded strictly to valid UTF-8 that begins with "/"; none otherwise.
std::optional<std::string> overlay_source_path(std::string_view src);

}  // namespace fw::library
