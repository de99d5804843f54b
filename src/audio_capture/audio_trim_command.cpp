/*
 * Checks by hand how a recording's audio is cut to its video: it reads three timestamps from the
 * folder's metadata, cuts the raw WAV to the video's span and returns a text report. The work runs
 * as a chain of checks, and the first one that fails ends it with its own error text. Progress
 * goes to stdout along the way, while the report or error travels back through the router as the
 * command's answer.
 */
#include "audio_capture/audio_trim_command.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "audio_capture/audio_alignment.h"
#include "common/json.h"

namespace fw::audio {
namespace {

// An integer member that fits signed 64 bits, or nothing.
std::optional<std::int64_t> int64_member(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // Unsigned values are kept out of this branch because they need the range check below before the
  // cast.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    // 9223372036854775807 still passes; one more would turn negative in the cast, so it gives
    // nothing.
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
  }
  // A float such as 2.0, a string or null ends here, so the caller reports it as missing.
  return std::nullopt;
}

}  // namespace

// The order of the checks decides which error a folder with several problems gets: folder,
// metadata file, its parse, the three times, then the raw audio.
std::expected<std::string, std::string> test_audio_trim(const std::filesystem::path& dir) {
  const std::string shown = dir.string();
  fmt::print(stdout, "🧪 Testing audio trim logic on recording: {}\n", shown);
  std::error_code error;
  (void)std::filesystem::status(dir, error);
  // The throwing form of exists runs only after the status call above has succeeded; a folder that
  // cannot be examined is answered as not found.
  if (error || !std::filesystem::exists(dir)) return std::unexpected(fmt::format("Recording directory not found: {}", shown));
  const auto metadata_path = dir / "metadata.json";
  if (!std::filesystem::exists(metadata_path, error)) {
    return std::unexpected(fmt::format("metadata.json not found in: {}", shown));
  }
  std::ifstream in(metadata_path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("Failed to read metadata: {}", std::strerror(errno)));
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::unexpected(fmt::format("Failed to read metadata: {}", std::strerror(errno)));
  auto metadata = json::parse(text.str());
  if (!metadata) return std::unexpected(fmt::format("Failed to parse metadata: {}", metadata.error()));
  if (!metadata->is_object() || !metadata->contains("timing")) return std::unexpected("No timing info in metadata");
  const json::Value& timing = (*metadata)["timing"];
  // A named object, so that the reference below stays valid. A "timing" that is not an object then
  // fails at the first missing member.
  const json::Value empty = json::Value::object();
  const json::Value& t = timing.is_object() ? timing : empty;
  const auto first_audio = int64_member(t, "first_audio_chunk_ms");
  if (!first_audio) return std::unexpected("Missing first_audio_chunk_ms");
  const auto first_video = int64_member(t, "first_video_frame_ms");
  if (!first_video) return std::unexpected("Missing first_video_frame_ms");
  const auto last_video = int64_member(t, "last_video_frame_ms");
  if (!last_video) return std::unexpected("Missing last_video_frame_ms");

  // With audio from 100, video from 150 to 650: duration 500, offset 50. A positive offset means
  // the video began later than the audio.
  const std::int64_t duration = *last_video - *first_video;
  const std::int64_t offset = *first_video - *first_audio;
  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  fmt::print(stdout, "📊 Timing from metadata:\n");
  fmt::print(stdout, "   Audio starts at: {}ms\n", *first_audio);
  fmt::print(stdout, "   Video starts at: {}ms\n", *first_video);
  fmt::print(stdout, "   Video ends at: {}ms\n", *last_video);
  fmt::print(stdout, "   Video duration (timestamp span): {}ms\n", duration);
  fmt::print(stdout, "   Audio-Video offset: {}ms (video started {}ms {} audio)\n", magnitude, magnitude,
             offset > 0 ? "after" : "before");
  // The cut uses the video's times as they stand; the audio's start time goes only into the
  // printed lines and the report.
  const std::int64_t trim_start = *first_video;
  const std::int64_t trim_end = *last_video;
  fmt::print(stdout, "✂️  Calculated trim range:\n");
  fmt::print(stdout, "   Trim from: {}ms\n", trim_start);
  fmt::print(stdout, "   Trim to: {}ms\n", trim_end);
  fmt::print(stdout, "   Duration: {}ms\n", trim_end - trim_start);

  const auto raw = dir / "audio-raw.wav";
  if (!std::filesystem::exists(raw, error)) return std::unexpected(fmt::format("audio-raw.wav not found in: {}", shown));
  fmt::print(stdout, "🎵 Found audio-raw.wav, performing trim...\n");
  const auto output = dir / "audio-test.wav";
  if (auto trimmed = trim_audio_to_video(raw, output, trim_start, trim_end); !trimmed) {
    return std::unexpected(fmt::format("Trim failed: {}", trimmed.error()));
  }
  fmt::print(stdout, "✅ Trim completed successfully!\n");
  fmt::print(stdout, "   Output file: {}\n", output.string());
  if (std::filesystem::exists(output, error)) {
    // The size is information only: if it cannot be read, 0 is printed and the command still
    // succeeds.
    auto size = std::filesystem::file_size(output, error);
    if (error) size = 0;
    fmt::print(stdout, "   Trimmed file size: {} bytes ({:.2f} MB)\n", size,
               static_cast<double>(size) / 1024.0 / 1024.0);
  }
  // Stdout may be fully buffered when it is not a terminal, so the progress lines are pushed out
  // before the answer.
  std::fflush(stdout);
  // The report gives the offset with its sign, unlike the console line, which prints the magnitude
  // and a word for the direction.
  return fmt::format(
      "✅ Audio trim test completed!\n\nTiming from metadata:\n- Audio starts: {}ms\n- Video starts: {}ms\n"
      "- Video ends: {}ms\n- Video duration: {}ms\n- Audio-video offset: {}ms\n\nTrim parameters:\n"
      "- Start: {}ms\n- End: {}ms\n- Duration: {}ms\n\nOutput: {}\n\nExpected behavior:\n"
      "- Audio should start at the same time as video (0ms in normalized timeline)\n"
      "- Audio should have the same duration as video ({}ms)\n"
      "- The trimmed audio should be synchronized with the video\n",
      *first_audio, *first_video, *last_video, duration, offset, trim_start, trim_end, duration, output.string(),
      duration);
}

void register_audio_capture_commands(fw::shell::Router& router) {
  // Async: the router runs it on the task pool, where it does its file work directly.
  (void)router.register_handler("test_audio_trim", [](fw::shell::Call& call) -> fw::shell::Answer {
    auto report = test_audio_trim(call.args.get<std::string>("recordingDir"));
    if (!report) return std::unexpected(report.error());
    return fw::shell::Reply(json::Value(*report));
  });
}

}  // namespace fw::audio
