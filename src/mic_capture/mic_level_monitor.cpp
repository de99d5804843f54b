#include "mic_capture/mic_level_monitor.h"

#include <pthread.h>

#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/f32_json.h"
#include "common/keyed_work_queue.h"
#include "media_permissions.h"
#include "mic_capture/device_lists.h"
#include "mic_capture/mic_callback.h"

namespace fw::mic {
namespace {

struct MicLevelMonitorState {
  MicSession session;  // owns the native session and the callback context (the chunk sender)
  std::shared_ptr<FirstSampleCell> first_sample_time;
  std::shared_ptr<MicLevelRing> levels;
};

struct MicLevelMonitor {
  std::mutex mutex;
  std::optional<MicLevelMonitorState> state;  // guarded by mutex; held only to move or drain it
};

MicLevelMonitor& monitor() {
  static MicLevelMonitor* instance = new MicLevelMonitor();  // lives to the end of the process
  return *instance;
}

// Stops the capture, then destroys the session and frees the context, which ends the worker.
void drop_state(std::optional<MicLevelMonitorState>& state) {
  if (!state) return;
  mic_capture_stop(state->session.handle());
  state.reset();
}

}  // namespace

void run_mic_level_worker(audio::AudioChunkReceiver chunks, std::shared_ptr<MicLevelRing> ring) {
  while (auto chunk = chunks.recv()) {
    if (chunk->samples.empty()) continue;
    ring->push(mic_level_of(chunk->samples));
  }
}

std::expected<void, std::string> start_mic_level_monitor(const std::optional<std::string>& device_id) {
  // The old monitor ends first; the device work below runs without the state's mutex, so a read
  // never waits for PulseAudio.
  if (media_permissions_auth_status("audio") != 3) return std::unexpected("Microphone permission is not granted");
  stop_mic_level_monitor();
  auto [sender, receiver] = audio::make_channel<audio::AudioChunk>(8);
  auto ring = std::make_shared<MicLevelRing>();
  auto session = create_mic_capture_session(std::move(sender), std::chrono::steady_clock::now(), false, device_id);
  if (!session) return std::unexpected(session.error());
  if (mic_capture_start(session->handle()) != 0) return std::unexpected("Failed to start mic capture");
  try {
    std::thread worker([receiver = std::move(receiver), ring]() mutable {
      pthread_setname_np(pthread_self(), "mic-level-monitor");
      run_mic_level_worker(std::move(receiver), std::move(ring));
    });
    worker.detach();
  } catch (const std::exception& error) {
    std::optional<MicLevelMonitorState> failed;
    failed.emplace(MicLevelMonitorState{std::move(*session), nullptr, nullptr});
    drop_state(failed);
    return std::unexpected(std::string("Failed to start mic level monitor: ") + error.what());
  }
  auto first = session->first_sample_cell();
  std::optional<MicLevelMonitorState> replaced;
  {
    MicLevelMonitor& m = monitor();
    std::lock_guard lock(m.mutex);
    if (m.state) {
      replaced.emplace(std::move(*m.state));
      m.state.reset();
    }
    m.state.emplace(MicLevelMonitorState{std::move(*session), std::move(first), std::move(ring)});
  }
  drop_state(replaced);
  return {};
}

std::vector<float> read_mic_level_monitor() {
  MicLevelMonitor& m = monitor();
  std::lock_guard lock(m.mutex);
  if (!m.state) return {};
  return m.state->levels->drain();
}

void stop_mic_level_monitor() {
  std::optional<MicLevelMonitorState> taken;
  {
    MicLevelMonitor& m = monitor();
    std::lock_guard lock(m.mutex);
    if (m.state) {
      taken.emplace(std::move(*m.state));
      m.state.reset();
    }
  }
  drop_state(taken);
}

// Process-wide: runs the monitor's start and stop one after another, in the order they were asked
// for, on a thread of its own (they wait for PulseAudio, which the main thread never does).
KeyedWorkQueue& monitor_control() {
  static KeyedWorkQueue* queue = new KeyedWorkQueue("mic-level-ctl", 1);
  return *queue;
}

void register_commands(fw::shell::Router& router) {
  using fw::shell::Answer;
  using fw::shell::Call;
  using fw::shell::Reply;
  using fw::shell::Responder;
  (void)router.register_responding_handler("start_mic_level_monitor", [](Call call, Responder responder) {
    auto device = call.args.get_optional<std::string>("deviceId");
    auto shared = std::make_shared<Responder>(std::move(responder));
    monitor_control().submit("monitor", [device = std::move(device), shared] {
      auto started = start_mic_level_monitor(device);
      shared->respond(started ? fw::shell::answer_null() : Answer(std::unexpected(started.error())));
    });
  });
  // Drains the ring only: never waits for the device.
  (void)router.register_handler("read_mic_level_monitor", [](Call&) -> Answer {
    return Reply(audio::f32_list_to_value(read_mic_level_monitor()));
  });
  (void)router.register_responding_handler("stop_mic_level_monitor", [](Call call, Responder responder) {
    auto shared = std::make_shared<Responder>(std::move(responder));
    monitor_control().submit("monitor", [shared] {
      stop_mic_level_monitor();
      shared->respond(fw::shell::answer_null());
    });
  });
  register_device_list_commands(router);
}

}  // namespace fw::mic
