// Muxing audio into a rendered video: the render audio WAV (`mux_render_audio`) and, through the
// same native mux, the project's source files (`mix_source_audio_into_video`). The result replaces
// the video under its path through a temporary output and a backup of the video that is put back
// when the replacement fails. Mixes of one video path are serialised; different videos run at once.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/mux_source_input.h"

namespace fw::exports {

// The file steps of a mux; tests replace them to make one fail. Errors are causes ("Permission
// denied"), except the mux's, which is the native mux's own text.
struct MuxFileOps {
  std::function<std::expected<void, std::string>(const std::string& video,
                                                 const std::vector<WebCodecsAudioSourceMuxInput>& sources,
                                                 const std::string& output)>
      mux;
  std::function<std::expected<void, std::string>(const std::string& from, const std::string& to)> rename;
};
MuxFileOps native_mux_file_ops();
// Tests only; before any mux runs.
void set_mux_file_ops(MuxFileOps ops);

// `av_mux_audio`: the native mux with a 512-byte error buffer. A path with a NUL byte: "path
// contains an interior NUL byte"; a native failure with an empty text: "native mux failed".
std::expected<void, std::string> av_mux_audio(const std::string& video,
                                              const std::vector<WebCodecsAudioSourceMuxInput>& sources,
                                              const std::string& output);

// The first half of `mux_render_audio`, quick enough for the main thread: refuses a session that is
// not current ("WebCodecs render session is no longer active") and finalises the output. Answers the
// WAV to mux; none when there is nothing to mux (the empty WAV is then deleted and the output gone).
std::expected<std::optional<std::string>, std::string> prepare_render_audio_mux(std::uint64_t session,
                                                                               const std::string& video);
// The second half, blocking (the blocking pool): muxes `wav` into `video` unless another mux of the
// same output finished meanwhile, then deletes the backup and the WAV and discards the output.
std::expected<void, std::string> mux_render_audio_into_video(std::uint64_t session, const std::string& video,
                                                             const std::string& wav);

// The checks of a source mix in their order, with its "🎵 … fast path: …" line; quick.
std::expected<void, std::string> check_source_audio_mix(std::uint64_t session, const std::string& video,
                                                        const std::vector<WebCodecsAudioSourceMuxInput>& sources,
                                                        double duration_seconds);
// The mix itself, blocking; answers the video path.
std::expected<std::string, std::string> run_source_audio_mix(std::uint64_t session, const std::string& video,
                                                             const std::vector<WebCodecsAudioSourceMuxInput>& sources);
// Both, for callers off the main thread (the browser render).
std::expected<std::string, std::string> mix_source_audio_into_video(
    std::uint64_t session, const std::string& video, const std::vector<WebCodecsAudioSourceMuxInput>& sources,
    double duration_seconds);

// Numbers as the mix's texts write them: shortest round trip, never an exponent, no fraction when
// whole ("5", "0.001", "-0"), "NaN", "inf", "-inf".
std::string mix_number_text(double value);

}  // namespace fw::exports
