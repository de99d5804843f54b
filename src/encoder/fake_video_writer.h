// A scripted stand-in for the native writer, for the encoder tests: records every call and answers
// appends from a script. Process-wide state, reset by fake_writer_api(); one test at a time.
#pragma once

#include <cstdio>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "encoder/video_writer_api.h"

namespace fw::encoder::testing {

// The fields have no lock although the encoder's thread writes them: set the script before that
// thread starts, and read results after a reply or a join.
struct FakeWriterState {
  std::vector<std::int64_t> appended_at;      // file times of accepted samples and frames
  std::vector<std::vector<std::uint8_t>> frames;  // copies of add_frame pixels
  std::deque<int> append_results;             // next results of append / add_frame; empty = 1
  int creates = 0, finishes = 0, destroys = 0, invalidations = 0, audio_tracks = 0, audio_appends = 0;
  // Makes both create functions return null before they count, so `creates` stays 0 and no file
  // appears.
  bool fail_create = false;
  int finish_result = 1;
  std::string error_text;  // the writer's failure text; empty = not failed
  int offline_forms = 0;
  std::string created_path;
  int created_width = 0, created_height = 0;
};

// A static inside an inline function is one object for the whole program, so the test and the code
// it drives see the same state.
inline FakeWriterState& fake_writer() {
  static FakeWriterState state;
  return state;
}

namespace fake_detail {
// Only has to be non-null: the fake functions ignore their handle, and nothing may dereference it.
inline VideoEncoder* handle() { return reinterpret_cast<VideoEncoder*>(0x1); }
// With a script of {1, 0} the first append is taken, the second refused, and later ones are taken
// again because the script has run out.
inline int next_result() {
  auto& s = fake_writer();
  if (s.append_results.empty()) return 1;
  const int r = s.append_results.front();
  s.append_results.pop_front();
  return r;
}
// Creates the file at `path`, as a real writer does, when its folder exists.
inline void touch(const char* path) {
  // A real file is needed because the render encoder renames it over the output after finishing,
  // which fails when nothing is there. A path that cannot be opened is silently skipped here.
  if (FILE* file = std::fopen(path, "wb")) std::fclose(file);
}
}  // namespace fake_detail

// Each call wipes the state but reuses the one table, so set `fail_create` or `append_results`
// after calling this, or they are lost. The functions are matched to the members of VideoWriterApi
// by position, so their order must follow its declaration.
inline const VideoWriterApi& fake_writer_api() {
  fake_writer() = FakeWriterState{};
  static const VideoWriterApi api{
      [](const char* path, int w, int h, int, const char*) -> VideoEncoder* {
        auto& s = fake_writer();
        if (s.fail_create) return nullptr;
        ++s.creates;
        s.created_path = path;
        s.created_width = w;
        s.created_height = h;
        fake_detail::touch(path);
        return fake_detail::handle();
      },
      [](const char* path, int w, int h, int, std::int64_t, const char*) -> VideoEncoder* {
        // The form with a requested rate behaves like the one above and does not record the rate.
        auto& s = fake_writer();
        if (s.fail_create) return nullptr;
        ++s.creates;
        s.created_path = path;
        s.created_width = w;
        s.created_height = h;
        fake_detail::touch(path);
        return fake_detail::handle();
      },
      [](VideoEncoder*, int, int) {
        ++fake_writer().audio_tracks;
        return 1;
      },
      [](VideoEncoder*, const float*, int, std::int64_t) {
        auto& s = fake_writer();
        // Samples are refused until a track has been added, which lets a test detect a missing or
        // late track.
        if (s.audio_tracks == 0) return 0;
        ++s.audio_appends;
        return 1;
      },
      [](VideoEncoder*, const std::uint8_t* bgra, int w, int h, std::int64_t ts) {
        // A refused frame uses up its script entry but leaves no time and no pixels behind.
        const int r = fake_detail::next_result();
        if (r == 1) {
          fake_writer().appended_at.push_back(ts);
          // Copied because the caller may reuse or free the pixels after the call. The cast comes
          // first so that the product is computed as size_t, not int.
          fake_writer().frames.emplace_back(bgra, bgra + static_cast<std::size_t>(w) * h * 4);
        }
        return r;
      },
      [](VideoEncoder*, FwSampleBuffer*, std::int64_t ts) {
        const int r = fake_detail::next_result();
        if (r == 1) fake_writer().appended_at.push_back(ts);
        return r;
      },
      [](VideoEncoder*, FwWindowRef, int, int, std::int64_t ts, double*, double*, double*, double*, double*) {
        // Snapshots bypass the script and are taken unconditionally.
        fake_writer().appended_at.push_back(ts);
        return 1;
      },
      [](VideoEncoder*) {
        ++fake_writer().finishes;
        return fake_writer().finish_result;
      },
      [](VideoEncoder*, char* buffer, int capacity) {
        const std::string& text = fake_writer().error_text;
        if (text.empty()) return 0;
        // One byte is held back for the terminator: with a capacity of 4, "abcdef" is cut to
        // "abc". The capacity must be at least 1.
        const auto n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
        text.copy(buffer, n);
        buffer[n] = '\0';
        return 1;
      },
      [](VideoEncoder*) {
        ++fake_writer().offline_forms;
        return 1;
      },
      [](VideoEncoder*) { ++fake_writer().destroys; },
      [] { ++fake_writer().invalidations; },
  };
  return api;
}

}  // namespace fw::encoder::testing
