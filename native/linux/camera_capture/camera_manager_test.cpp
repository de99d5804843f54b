// The capture manager over a scripted device and writer: the selection's choices and log lines, the
// session, and the recording's start, refusals, counters and first frame time.
#include "camera_capture/camera_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fw::native::camera {
namespace {

using testing::HasSubstr;
using testing::Not;

// Shared by every source the rig opens, so starts and stops add up across reselections. It must
// outlive those sources, which hold a reference to it.
struct DeviceScript {
  std::vector<CaptureFormat> formats;
  std::string set_format_error;  // non-empty: set_format fails with it
  std::vector<std::size_t> set_formats;
  std::vector<int> set_rates;
  StreamCallbacks callbacks;  // of the running stream
  int starts = 0, stops = 0;
};

class ScriptedSource final : public CameraSource {
 public:
  explicit ScriptedSource(DeviceScript& s) : s_(s) {}
  const std::vector<CaptureFormat>& formats() const override { return s_.formats; }
  CaptureFormat active_format() const override { return active_; }
  // A scripted failure returns before anything is recorded, so active_ keeps its default value and
  // set_formats stays as it was.
  std::expected<void, std::string> set_format(std::size_t index) override {
    if (!s_.set_format_error.empty()) return std::unexpected(s_.set_format_error);
    s_.set_formats.push_back(index);
    active_ = s_.formats[index];
    return {};
  }
  bool set_frame_rate(int rate) override {
    s_.set_rates.push_back(rate);
    return true;
  }
  std::expected<void, std::string> start(StreamCallbacks callbacks) override {
    // Kept so that a test can push frames and drops by hand, on its own thread, in place of a real
    // stream.
    s_.callbacks = std::move(callbacks);
    ++s_.starts;
    return {};
  }
  void stop() override { ++s_.stops; }

 private:
  DeviceScript& s_;
  CaptureFormat active_;
};

struct WriterScript {
  int created = 0;
  bool fail_start = false;
  int width = 0, height = 0;
  std::int64_t bit_rate = 0;
  int appended = 0;
};

// Stands in for the file: it counts appends, always reports that it is writing and finishes at
// once, so stop_recording never runs into its time limit here.
class CountingWriter final : public FrameWriter {
 public:
  explicit CountingWriter(WriterScript& s) : s_(s) {}
  std::expected<void, std::string> start() override {
    if (s_.fail_start) return std::unexpected(std::string("No space left on device"));
    return {};
  }
  bool writing() const override { return true; }
  std::expected<void, std::string> append(const FwSampleBuffer&, std::int64_t) override {
    ++s_.appended;
    return {};
  }
  std::expected<void, std::string> finish(std::chrono::steady_clock::time_point) override { return {}; }

 private:
  WriterScript& s_;
};

// The manager is declared last and so destroyed first: its destructor calls stop on the source,
// which writes to device. The closures capture this, so a rig must stay where it was built.
struct Rig {
  DeviceScript device;
  WriterScript writer;
  std::vector<CameraDevice> devices = {{"/dev/video0", "Desk Camera"}, {"synthetic-camera-1", "Synthetic Camera 1"}};
  std::vector<std::string> opened;
  std::shared_ptr<CameraManager> manager = std::make_shared<CameraManager>();

  Rig() {
    // Reads the list on each selection, so a test may change devices after the rig is built.
    manager->set_devices([this] { return devices; },
                         [this](const CameraDevice& d) -> std::expected<std::unique_ptr<CameraSource>, std::string> {
                           // Noted before the outcome is known, so refused opens are listed too.
                           opened.push_back(d.id);
                           if (d.id == "/dev/broken") return std::unexpected(std::string("Device or resource busy"));
                           return std::make_unique<ScriptedSource>(device);
                         });
    manager->set_writer_factory([this](const std::string&, int w, int h, std::int64_t rate)
                                    -> std::expected<std::unique_ptr<FrameWriter>, std::string> {
      ++writer.created;
      writer.width = w;
      writer.height = h;
      writer.bit_rate = rate;
      return std::make_unique<CountingWriter>(writer);
    });
  }
  // The log lines of one selection.
  std::string select(const std::string& uid, bool* ok = nullptr) {
    // GoogleTest allows one stderr capture at a time, so this must not be called while a test has
    // its own capture open.
    testing::internal::CaptureStderr();
    const bool selected = manager->select_device(uid);
    if (ok) *ok = selected;
    return testing::internal::GetCapturedStderr();
  }
};

TEST(CameraManager, SelectionLogsItsChoices) {
  // The target is shared by the whole process, not held by the rig; tests that set it put back
  // 1920 at 30 when done.
  store_target_config({1920, 60});
  Rig rig;
  rig.device.formats = {CaptureFormat{1280, 720, 0, {{1, 30}}}, CaptureFormat{1920, 1080, 0, {{1, 30}}}};
  bool ok = false;
  const std::string log = rig.select("synthetic-camera-1", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rig.opened, std::vector<std::string>{"synthetic-camera-1"});
  EXPECT_EQ(log,
            "[CameraCapture] Using device: Synthetic Camera 1\n"
            "[CameraCapture] Session preset: 1920x1080 (target 1920p)\n"
            "[CameraCapture] Selected capture format 1920x1080 (target 1920p/60 FPS)\n"
            "[CameraCapture] Active format 1920x1080, supported FPS 1–30, centerStageActive=0\n"
            "[CameraCapture] 60 FPS unavailable at this resolution; clamped to 30 FPS\n");
  // Index 1 is the 1920x1080 entry, whose long edge matches the target. The rate is 30 because 60
  // lies outside its 1 to 30 range.
  EXPECT_EQ(rig.device.set_formats, std::vector<std::size_t>{1});
  EXPECT_EQ(rig.device.set_rates, std::vector<int>{30});

  // The same formats with a reachable rate lead to the other log line.
  store_target_config({1920, 30});
  EXPECT_THAT(rig.select(""), HasSubstr("[CameraCapture] Clamped to 30 FPS\n"));
  EXPECT_EQ(rig.opened.back(), "/dev/video0") << "no id: the first camera";
  store_target_config({1920, 30});
}

TEST(CameraManager, SelectionFailuresAndALockedDevice) {
  Rig rig;
  rig.devices.clear();
  bool ok = true;
  EXPECT_EQ(rig.select("x", &ok), "[CameraCapture] No camera device found\n");
  EXPECT_FALSE(ok);

  rig.devices = {{"/dev/broken", "Busy Camera"}};
  EXPECT_THAT(rig.select("/dev/broken", &ok), HasSubstr("[CameraCapture] Failed to create input: Device or resource busy\n"));
  EXPECT_FALSE(ok);

  rig.devices = {{"/dev/video0", "Desk Camera"}};
  rig.device.formats = {CaptureFormat{1280, 720, 0, {{1, 30}}}};
  // With set_format refused, the manager skips the rate step altogether, hence no "Clamped" line
  // below.
  rig.device.set_format_error = "Device or resource busy";
  const std::string log = rig.select("/dev/video0", &ok);
  EXPECT_TRUE(ok) << "a device that cannot be configured is still selected";
  EXPECT_THAT(log, HasSubstr("[CameraCapture] lockForConfiguration failed: Device or resource busy — FPS will be variable\n"));
  EXPECT_THAT(log, Not(HasSubstr("Clamped")));
}

TEST(CameraManager, ReselectingARunningSessionRestartsTheStream) {
  Rig rig;
  rig.device.formats = {CaptureFormat{1280, 720, 0, {{1, 30}}}};
  rig.select("/dev/video0");
  rig.manager->start_session();
  // The session is already running, so this call must not start the stream again.
  rig.manager->start_session();
  EXPECT_EQ(rig.device.starts, 1);
  rig.select("/dev/video0");
  // The stop belongs to the old source and the start to its replacement; both land in the one
  // script. The first selection had nothing to stop.
  EXPECT_EQ(rig.device.stops, 1);
  EXPECT_EQ(rig.device.starts, 2);
  rig.manager->stop_session();
  EXPECT_EQ(rig.device.stops, 2);
}

TEST(CameraManager, RecordingCountsFramesAndKeepsTheFirstTime) {
  store_target_config({1280, 30});
  Rig rig;
  rig.device.formats = {CaptureFormat{1920, 1080, 0, {{1, 30}}}};
  rig.select("/dev/video0");
  rig.manager->start_session();
  // The session streams but no recorder exists yet, so deliver drops the frame and its time of 111
  // must not become the first one.
  rig.device.callbacks.frame(SampleRef::allocate(8, 8), 111);  // before recording: not counted
  EXPECT_EQ(rig.manager->first_pts_ns(), 0);

  testing::internal::CaptureStderr();
  ASSERT_TRUE(rig.manager->start_recording("/tmp/camera-test.mp4"));
  ASSERT_TRUE(rig.manager->start_recording("/tmp/camera-test.mp4"));
  // The 1920x1080 source is scaled to the target's long edge: 1080 x 1280 / 1920 = 720.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[CameraCapture] Recording started: /tmp/camera-test.mp4 (1280x720)\n"));
  EXPECT_EQ(rig.writer.created, 1) << "a second start leaves the first file running";
  // Works out at 3.6 bits per second for each output pixel: 1280 x 720 = 921,600, times 3.6 is
  // 3,317,760.
  EXPECT_EQ(rig.writer.bit_rate, 3'317'760);
  // Five frames 33 ms apart, from 2.000 s to 2.132 s; the first one sets first_pts_ns.
  for (int i = 0; i < 5; ++i) rig.device.callbacks.frame(SampleRef::allocate(8, 8), 2'000'000'000 + i * 33'000'000LL);
  // Goes straight to the system counter without passing the recorder, so captured stays at 5.
  rig.device.callbacks.dropped(2);
  testing::internal::CaptureStderr();
  // Appends run on the recorder's worker, so the encoded count is checked only after the stop has
  // waited for it.
  rig.manager->stop_recording();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[CameraCapture] stopped — captured=5 encoded=5 dropped(system=2 backlog=0 writer=0)\n");
  // The session still runs, so the frame does reach deliver; only the cleared recording flag keeps
  // it out of the counters.
  rig.device.callbacks.frame(SampleRef::allocate(8, 8), 3'000'000'000);  // after the stop: not counted
  EXPECT_EQ(rig.manager->counters().captured, 5u);
  EXPECT_EQ(rig.manager->counters().dropped(), 2u);
  EXPECT_EQ(rig.manager->first_pts_ns(), 2'000'000'000) << "kept after the stop";
  rig.manager->stop_recording();  // harmless
  store_target_config({1920, 30});
}

TEST(CameraManager, AWriterThatCannotStartRefusesTheRecording) {
  Rig rig;
  rig.writer.fail_start = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(rig.manager->start_recording("/tmp/camera-refused.mp4"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[CameraCapture] Failed to start writing: No space left on device\n");
  // Nothing was selected, so the size comes from a default CaptureFormat rather than from a
  // camera.
  EXPECT_EQ(rig.writer.width, 640) << "no device: 640x480";
  EXPECT_EQ(rig.writer.height, 480);
  rig.writer.fail_start = false;
  // The refusal left the recording flag unset, so the same manager can try again with a new
  // writer.
  EXPECT_TRUE(rig.manager->start_recording("/tmp/camera-refused.mp4"));
  rig.manager->stop_recording();
}

}  // namespace
}  // namespace fw::native::camera
