// Fakes for the render engine's tests: a window stream whose frames carry the readiness band of the
// frame the fake render page shows, and an encoder thread that answers frames from a script. Tests only.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encoder/encoder_command.h"
#include "export/readiness_probe_test_support.h"
#include "export/render_stream_capture.h"
#include "export/render_window_test_support.h"

namespace fw::exports::testing {

// The stream of a `FakeRenderWindows` window: its picture's band names the source frame the page
// was last asked for (the page address's frame right after creation).
class FakeStreamCapture final : public RenderStreamCapture {
 public:
  explicit FakeStreamCapture(FakeRenderWindows& windows) : windows_(windows) {}
  int failures = 0;       // the next captures that fail ("SCStream snapshot failed")
  bool stale = false;     // the band shows the frame before the one asked for
  std::uint64_t counter = 7;
  int captures = 0;

  std::vector<std::string> calls;  // "fresh <ms>" or "after <counter>", in order

  StreamFrame snapshot(FwWindowRef, std::uint32_t width, std::uint32_t height, std::uint32_t timeout_ms,
                       std::vector<std::uint8_t>) override {
    calls.push_back("fresh " + std::to_string(timeout_ms));
    return take(width, height, "SCStream snapshot failed");
  }
  std::uint64_t frame_counter(FwWindowRef) override { return counter; }
  StreamFrame snapshot_after(FwWindowRef, std::uint64_t after, std::uint32_t width, std::uint32_t height,
                             std::vector<std::uint8_t>) override {
    calls.push_back("after " + std::to_string(after));
    ++counter;
    return take(width, height, "SCStream snapshot (after counter) failed");
  }

  // The frame the page shows: the last set-frame step after the last creation.
  std::uint32_t shown() const {
    for (auto at = windows_.steps.rbegin(); at != windows_.steps.rend(); ++at) {
      if (at->starts_with("set frame ")) return static_cast<std::uint32_t>(std::stoul(at->substr(10)));
      if (at->starts_with("create ")) return static_cast<std::uint32_t>(number_in(*at, "[?&]frame=(\\d+)"));
    }
    return 0;
  }

 private:
  StreamFrame take(std::uint32_t width, std::uint32_t height, const char* failure) {
    ++captures;
    if (failures > 0) {
      --failures;
      return std::unexpected(std::string(failure));
    }
    const std::uint32_t frame = shown();
    const std::uint32_t probe = height - picture_height;
    return probe_capture(width, picture_height, probe, stale && frame > 0 ? frame - 1 : frame);
  }

 public:
  std::uint32_t picture_height = 0;  // H; the rest of a capture is the band

 private:
  FakeRenderWindows& windows_;
};

// An encoder thread over a real channel: frames are answered from `script` (then success), Finish
// with the output path. What it was sent is kept.
class FakeEncoder {
 public:
  enum class Answer { Ok, Error, Drop, Exit };
  std::deque<Answer> script;
  std::vector<std::uint64_t> frame_times;
  std::vector<std::size_t> frame_sizes;
  int finishes = 0;
  bool ended = false;

  encoder::EncoderCommandSender start() {
    auto [sender, receiver] = encoder::new_encoder_command_channel();
    thread_ = std::thread([this, r = std::move(receiver)]() mutable { run(r); });
    return std::move(sender);
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  ~FakeEncoder() { join(); }

  template <class F>
  auto read(F f) {
    std::lock_guard lock(mutex_);
    return f();
  }

 private:
  void run(encoder::EncoderCommandReceiver& commands) {
    while (auto command = commands.recv()) {
      std::lock_guard lock(mutex_);
      if (auto* frame = std::get_if<encoder::BgraFrame>(&*command)) {
        frame_times.push_back(frame->timestamp_ms);
        frame_sizes.push_back(frame->pixels.size());
        const Answer answer = script.empty() ? Answer::Ok : script.front();
        if (!script.empty()) script.pop_front();
        if (answer == Answer::Ok) frame->reply.send(encoder::Ack{});
        if (answer == Answer::Error) frame->reply.send(std::unexpected(std::string("writer refused")));
        if (answer == Answer::Exit) break;
      } else if (auto* finish = std::get_if<encoder::Finish>(&*command)) {
        ++finishes;
        finish->reply.send(std::string("out.mp4"));
        break;
      }
    }
    std::lock_guard lock(mutex_);
    ended = true;
  }

  std::mutex mutex_;
  std::thread thread_;
};

}  // namespace fw::exports::testing
