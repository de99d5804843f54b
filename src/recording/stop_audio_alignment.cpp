#include "recording/stop_audio_alignment.h"

#include <fmt/format.h>

#include <thread>

#include "audio_capture/audio_alignment.h"
#include "common/console_lines.h"

namespace fw::recording {
namespace {

namespace fs = std::filesystem;

// One kind, as the stop's step asks: skipped without a raw file or span; kept when its writer may
// still write; aligned, then its raw file removed, or the failure warned.
std::vector<StopAudioLine> align_kind(const StopAudioKind& kind, std::uint64_t first_video_ms,
                                      std::uint64_t last_video_ms, bool& wrote) {
  std::vector<StopAudioLine> lines;
  std::error_code ec;
  if (!kind.wanted || !fs::exists(kind.raw, ec) || last_video_ms <= first_video_ms) return lines;
  if (!kind.writer_ended) {
    lines.push_back(
        {true, fmt::format("⚠️ Audio writer still running; keeping its raw file unaligned: {}\n", kind.raw.string())});
    return lines;
  }
  std::string progress;
  auto done = audio::align_audio_reusing_raw(kind.raw, kind.aligned, kind.first_audio_ms,
                                             static_cast<std::int64_t>(first_video_ms),
                                             static_cast<std::int64_t>(last_video_ms), &progress);
  if (!progress.empty()) lines.push_back({false, std::move(progress)});
  if (done) {
    wrote = true;
    std::string removed;
    if (*done) {
      removed = audio::removed_raw_audio_line(kind.raw);
    } else {
      audio::remove_raw_audio(kind.raw, kind.aligned, &removed);
    }
    if (!removed.empty()) lines.push_back({false, std::move(removed)});
  } else {
    lines.push_back({true, fmt::format("{}{}\n", kind.failure, done.error())});
  }
  return lines;
}

}  // namespace

std::vector<std::vector<StopAudioLine>> align_stop_audio(const std::vector<StopAudioKind>& kinds,
                                                         std::uint64_t first_video_ms, std::uint64_t last_video_ms) {
  std::vector<std::vector<StopAudioLine>> lines(kinds.size());
  std::vector<char> wrote(kinds.size(), 0);
  std::vector<std::thread> helpers;
  // Every kind but the last on a thread of its own; the last here. A kind whose thread cannot be
  // made runs here too.
  for (std::size_t i = 0; i + 1 < kinds.size(); ++i) {
    try {
      helpers.emplace_back([&, i] {
        bool w = false;
        lines[i] = align_kind(kinds[i], first_video_ms, last_video_ms, w);
        wrote[i] = w;
      });
    } catch (...) {
      bool w = false;
      lines[i] = align_kind(kinds[i], first_video_ms, last_video_ms, w);
      wrote[i] = w;
    }
  }
  if (!kinds.empty()) {
    bool w = false;
    lines.back() = align_kind(kinds.back(), first_video_ms, last_video_ms, w);
    wrote.back() = w;
  }
  for (auto& helper : helpers) helper.join();
  std::vector<fs::path> written;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (wrote[i]) written.push_back(kinds[i].aligned);
  }
  audio::sync_to_disk_later(std::move(written));
  return lines;
}

void print_stop_audio_lines(const std::vector<StopAudioLine>& lines) {
  for (const auto& line : lines) {
    if (line.warning) {
      warn(line.text);
    } else {
      say(line.text);
    }
  }
}

}  // namespace fw::recording
