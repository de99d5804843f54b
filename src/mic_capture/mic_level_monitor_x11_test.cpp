// The level monitor and the device lists against the rig's PulseAudio: a pipe source fed with a
// ±0.1 square wave (rms 0.1, level 0.6667), the silent null-sink monitor as the default source, the
// unknown-device fallback, restart, stop, and the permission refusal.
#include "mic_capture/mic_level_monitor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "mic_capture/device_lists.h"
#include "shell/test_runtime.h"

namespace fw::mic {
namespace {

std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 256> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  return out;
}

// A PulseAudio pipe source "fw_square" fed in real time with a ±0.1 stereo square wave.
class SquareSource {
 public:
  SquareSource() {
    ::signal(SIGPIPE, SIG_IGN);
    fifo_ = std::string(std::getenv("FRAMEWELL_RIG_DIR") ? std::getenv("FRAMEWELL_RIG_DIR") : "/tmp") +
            "/fw-square-" + std::to_string(::getpid()) + ".fifo";
    module_ = run("pactl load-module module-pipe-source source_name=fw_square file=" + fifo_ +
                  " format=float32le rate=48000 channels=2 source_properties=device.description=Square");
    while (!module_.empty() && module_.back() == '\n') module_.pop_back();
    writer_ = std::thread([this] {
      // Non-blocking: a source that nobody records from stops reading, and a full pipe drops a block.
      const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) return;
      std::array<float, 960 * 2> block;
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = ((i / 2 / 24) % 2) ? -0.1f : 0.1f;
      auto next = std::chrono::steady_clock::now();
      while (!stop_) {
        if (::write(fd, block.data(), sizeof(block)) < 0 && errno != EAGAIN) break;
        next += std::chrono::milliseconds(20);  // pace the producer at the source's real rate
        std::this_thread::sleep_until(next);
      }
      ::close(fd);
    });
  }
  ~SquareSource() {
    stop_ = true;
    writer_.join();
    run("pactl unload-module " + module_);
  }
  bool loaded() const { return !module_.empty(); }

 private:
  std::string fifo_;
  std::string module_;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

// Reads until `count` levels arrived or 10 s passed.
std::vector<float> collect(std::size_t count) {
  std::vector<float> levels;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (levels.size() < count && std::chrono::steady_clock::now() < deadline) {
    auto more = read_mic_level_monitor();
    levels.insert(levels.end(), more.begin(), more.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return levels;
}

TEST(MicLevelMonitor, SquareWaveSilenceFallbackRestartAndStop) {
  SquareSource square;
  ASSERT_TRUE(square.loaded());

  ASSERT_TRUE(start_mic_level_monitor(std::string("fw_square")));
  auto levels = collect(40);
  ASSERT_GE(levels.size(), 40u);
  // The newest levels are those of the square wave (the first may hold the stream's start).
  for (std::size_t i = levels.size() - 20; i < levels.size(); ++i) EXPECT_NEAR(levels[i], 0.6667f, 0.002f) << i;

  // Restart on an unknown device: falls back to the default source, here the silent null-sink monitor.
  run("pactl set-default-source framewell_null.monitor");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_mic_level_monitor(std::string("no-such-source")));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[MicCapture] Unknown mic device UID 'no-such-source' — falling back to system default\n"),
            std::string::npos)
      << err;
  levels = collect(10);
  ASSERT_GE(levels.size(), 10u);
  for (float level : levels) EXPECT_EQ(level, 0.0f);

  // Without permission: refused, and the running monitor goes on.
  ::setenv("FRAMEWELL_DENY_PERMISSIONS", "microphone", 1);
  auto refused = start_mic_level_monitor(std::nullopt);
  ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Microphone permission is not granted");
  EXPECT_FALSE(collect(1).empty());

  stop_mic_level_monitor();
  EXPECT_TRUE(read_mic_level_monitor().empty());
  stop_mic_level_monitor();  // nothing running: fine
}

TEST(MicLevelMonitor, CommandsAndDeviceListsThroughTheRouter) {
  SquareSource square;
  ASSERT_TRUE(square.loaded());
  fw::shell::testing::FakeRuntime runtime;
  fw::shell::Router router(runtime);
  register_commands(router);
  // Start and stop answer from the monitor's control thread, so the answer is awaited (bounded).
  auto call = [&](const char* name, json::Value args) -> std::string {
    auto answered = std::make_shared<std::promise<std::string>>();
    auto future = answered->get_future();
    fw::shell::Responder responder(
        [answered](fw::shell::Answer answer) { answered->set_value(fw::shell::testing::describe(answer)); });
    fw::shell::Invocation invocation{name, "main", fw::shell::Body(std::move(args)), std::move(responder)};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    runtime.run_tasks();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "no answer";
    return future.get();
  };
  const std::string mics = call("list_audio_input_devices", json::Value::object());
  EXPECT_NE(mics.find(R"({"id":"fw_square","name":"Square"})"), std::string::npos) << mics;
  EXPECT_EQ(mics.find("framewell_null.monitor"), std::string::npos) << mics;
  EXPECT_EQ(call("list_camera_devices", json::Value::object()), "value: []");

  EXPECT_EQ(call("start_mic_level_monitor", {{"deviceId", "fw_square"}}), "value: null");
  std::string read;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    read = call("read_mic_level_monitor", json::Value::object());
    if (read.find("0.6666") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(read.find("0.6666"), std::string::npos) << read;
  EXPECT_EQ(call("stop_mic_level_monitor", json::Value::object()), "value: null");
  EXPECT_EQ(call("read_mic_level_monitor", json::Value::object()), "value: []");
}

}  // namespace
}  // namespace fw::mic
