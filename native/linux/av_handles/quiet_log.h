// Silencing FFmpeg's log lines for work that must not log, one thread at a time.
#pragma once

namespace fw::native::av {

// While an instance lives, FFmpeg's log lines raised on the constructing thread are dropped; other
// threads log as before through FFmpeg's default callback. Instances nest; construct and destroy on
// the same thread.
class ThreadLogSilence {
 public:
  ThreadLogSilence();
  ~ThreadLogSilence();
  ThreadLogSilence(const ThreadLogSilence&) = delete;
  ThreadLogSilence& operator=(const ThreadLogSilence&) = delete;
};

}  // namespace fw::native::av
