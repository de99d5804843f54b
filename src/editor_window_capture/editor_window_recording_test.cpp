// The editor-window recording over scripted parts: the cadence arithmetic, the snapshot step, the
// sampling and encoder threads' event rules, the recorder's start and clean-up, the phases, and the
// stop's outcomes, races and time limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include <unistd.h>

#include "editor_window_capture/fake_capture_parts.h"
#include "editor_window_capture/recorder.h"
#include "editor_window_capture/recording_stop.h"

namespace fw::editor_window_capture {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeSource;
using testing::no_newer_sample;
using testing::Shot;
using testing::wait_until;
using testing::writer_script;

constexpr FwWindowRef kWindow = 0x2a00007;

// A file that cannot be opened reads as an empty string, so a comparison with the expected content
// fails instead of throwing.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One recording's parts with its own slot and flags.
class RecordingRig : public ::testing::Test {
 public:
  // The writer script is shared by all cases of the process and must be reset, or one case's
  // answers would reach the next. The folder is made here because most cases write into it
  // directly.
  void SetUp() override {
    writer_script().reset();
    dir = std::filesystem::temp_directory_path() /
          ("fw-editor-recording-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // Whatever a case left running ends here, before its parts go.
    (void)finalize_recording(state, label, clock_view);
    std::filesystem::remove_all(dir);
  }

  // Hands out pointers into the rig, so a recording must end before the rig goes, which TearDown
  // sees to. The sampler and the first-frame limit are copied at this call; a case sets them
  // before it starts.
  RecorderParts parts() {
    RecorderParts p;
    p.state = &state;
    p.source = &source;
    p.clock = &clock_view;
    p.writer = &testing::fake_writer();
    p.unix_ms = [] { return std::uint64_t{1'700'000'000'000}; };
    p.sampler = sampler;
    p.first_frame_limit = first_frame_limit;
    return p;
  }
  // The false is the overwrite flag: a start is refused while take.mp4 from an earlier round
  // exists, which is why the looping cases remove the file first.
  RecorderRequest request(std::uint32_t fps = 30) {
    return RecorderRequest{label, dir / "take.mp4", 1280, 720, fps, false, kWindow};
  }
  std::expected<EditorWindowRecordingStatus, std::string> start(std::uint32_t fps = 30) {
    return run_recorder(request(fps), parts());
  }
  // Starts, lets the source run through its script, then finalizes.
  std::expected<EditorWindowRecordingStatus, std::string> record(std::vector<Shot> shots, std::uint32_t fps = 30) {
    source.script(std::move(shots));
    auto started = start(fps);
    if (!started) return started;
    // More than 20 calls outlast the scripts passed here, the longest having eight shots, so the
    // take also covers slots after the last scripted one. The check is an EXPECT because ASSERT
    // needs a void function, and a time-out must still reach the finalizing below.
    EXPECT_TRUE(wait_until([&] { return source.script_done() && source.calls() > 20; }));
    return finalize_recording(state, label, clock_view);
  }
  StopParts stop_parts(std::function<std::expected<void, std::string>(const std::string&)> restore = nullptr) {
    StopParts p;
    p.state = &state;
    p.clock = &clock_view;
    // Detached, so the stop can answer at its time limit while the finalizer still runs. A case
    // that lets this happen has to wait until the finalizing flag clears, because the task works
    // on the rig's state.
    p.spawn_blocking = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    p.restore = restore ? restore : [this](const std::string&) -> std::expected<void, std::string> {
      // As the bench presentation does: refused while the recording owns the surface.
      if (starting || finalizing || state.label())
        return std::unexpected(std::string(
            "editor bench presentation cannot change while an editor-window recording owns the native SCK surface"));
      return {};
    };
    return p;
  }

  // Declared before the state that is built from them; members are initialized in declaration
  // order. The same holds for the fake clock and its view.
  std::atomic<bool> starting{false}, finalizing{false};
  RecordingState state{starting, finalizing};
  FakeSource source;
  FakeClock fake_clock;
  Clock clock_view = fake_clock.clock();
  std::function<void(SamplingInputs)> sampler;
  std::chrono::milliseconds first_frame_limit{8000};
  std::string label = "editor-1";
  std::filesystem::path dir;
};

// Slot n's deadline rounds up to the nanosecond; its file time rounds half up to the millisecond.
TEST(EditorCaptureCadence, SlotDeadlinesAndTimestamps) {
  struct Case {
    std::uint64_t slot;
    std::uint32_t fps;
    std::int64_t offset_ns;
    std::int64_t timestamp_ms;
  };
  // Slot 1 at 30 fps: (10⁹ + 29) div 30 = 33,333,334 ns, and 33.33 ms rounds to 33. Slot 2 is
  // 66.67 ms and rounds to 67. Slot 61 at 60 fps splits into one whole second and a remainder of
  // 1, so 1 s + (10⁹ + 59) div 60 = 1,016,666,667 ns. Slot 3 at 30 fps divides evenly and gains
  // nothing from rounding up.
  const Case cases[] = {
      {0, 30, 0, 0},
      {1, 30, 33'333'334, 33},
      {2, 30, 66'666'667, 67},
      {3, 30, 100'000'000, 100},
      {1, 60, 16'666'667, 17},
      {61, 60, 1'016'666'667, 1017},
      {7, 120, 58'333'334, 58},
      {2, 0, 2'000'000'000, 2000},  // fps 0 counts as 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slot_offset(c.slot, c.fps).count(), c.offset_ns) << c.slot << "@" << c.fps;
    EXPECT_EQ(slot_timestamp_ms(c.slot, c.fps), c.timestamp_ms) << c.slot << "@" << c.fps;
  }
  // At 1 fps the largest slot number would need about 1.8·10²² ms, far beyond a signed 64-bit
  // value; the time must stop at the maximum instead of wrapping to a negative one.
  EXPECT_EQ(slot_timestamp_ms(std::numeric_limits<std::uint64_t>::max(), 1), std::numeric_limits<std::int64_t>::max());
}

// Every refusal of the snapshot step names its cause and releases what the native call handed out.
TEST(EditorCaptureSnapshot, RulesReleaseWhatTheyRefuse) {
  struct Case {
    const char* name;
    Shot shot;
    std::uint64_t after;
    std::uint32_t width;
    std::string error;  // empty: a result
  };
  // In Shot{1, 5, 0, true} the counter is 5, the status 0, and true means that a sample reference
  // is handed out. Several refused cases hand one out on purpose, so that a leak would show in the
  // count at the end.
  const Case cases[] = {
      {"too wide", Shot{}, 0, 1u << 31, "native sample width is too large"},
      {"native failure", no_newer_sample(), 5, 64,
       "SCK did not deliver a native compositor sample newer than counter 5"},
      {"not newer", Shot{1, 5, 0, true}, 5, 64, "SCK did not deliver a native compositor sample newer than counter 5"},
      {"unknown status", Shot{1, 6, 7, true}, 5, 64, "unknown native SCK snapshot status 7"},
      {"pixels without sample", Shot{1, 9, 0, false}, 5, 64, "SCK native slot 9 reported Complete without a retained sample"},
      {"idle without sample", Shot{1, 9, 1, false}, 5, 64, "SCK native slot 9 reported Idle without a retained sample"},
      {"blank", Shot{1, 6, 2, true}, 5, 64, ""},
      {"complete", Shot{1, 6, 0, true}, 5, 64, ""},
  };
  for (const auto& c : cases) {
    FakeSource source;
    source.script({c.shot});
    {
      // The result lives in this inner block so that its own reference is gone before the count
      // below; an accepted sample would otherwise still count as one.
      auto shot = snapshot(source, kWindow, c.after, c.width, 64, 2);
      if (c.error.empty()) {
        ASSERT_TRUE(shot) << c.name << ": " << shot.error();
        EXPECT_EQ(shot->counter, c.shot.counter) << c.name;
        // The blank case hands out a sample with status 2, and the result must come back without
        // it.
        EXPECT_EQ(static_cast<bool>(shot->sample), has_pixels(c.shot.status)) << c.name;
      } else {
        ASSERT_FALSE(shot) << c.name;
        EXPECT_EQ(shot.error(), c.error) << c.name;
      }
    }
    EXPECT_EQ(source.live_references(), 0) << c.name;
  }
}

// A still editor delivers nothing new: every slot after the first is a hold, one frame per slot.
TEST_F(RecordingRig, StillEditorGivesOnlyHolds) {
  auto saved = record({Shot{1, 1, 0, true}});
  ASSERT_TRUE(saved) << saved.error();
  const auto written = writer_script().written();
  ASSERT_GT(written.size(), 10u);
  EXPECT_EQ(saved->encoded_frames, written.size());
  // Slot 0 is the complete frame that opened the take, and each later slot is a hold: 21 written
  // frames mean 20 holds.
  EXPECT_EQ(saved->totals.cadence_held_frames, written.size() - 1);
  EXPECT_EQ(saved->totals.dropped_frames, 0u);
  EXPECT_EQ(saved->totals.native_complete_frames, 1u);
  // With nothing skipped, the index of a written frame is also its slot number.
  for (std::size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], slot_timestamp_ms(i, 30)) << i;
  EXPECT_EQ(saved->phase, "saved");
  EXPECT_FALSE(saved->recording);
  EXPECT_EQ(source.teardowns(), 1);
  EXPECT_EQ(source.live_references(), 0);
}

// A frame without pixels costs its own slot only: the holds after it carry the held sample's counter
// and the take goes on, fresh frames included.
TEST_F(RecordingRig, BlankFrameThenHoldsGoesOn) {
  // The first shot opens the take as slot 0, so shot n belongs to slot n − 1: blank in slot 1,
  // holds in 2 and 3, fresh in 4, suspended in 5, a hold in 6 and an idle frame in 7. The jump
  // from counter 4 to 6 is allowed, because a fresh sample just has to be newer.
  auto saved = record({Shot{1, 1, 0, true}, Shot{1, 2, 2, false}, no_newer_sample(), no_newer_sample(),
                       Shot{1, 3, 0, true}, Shot{1, 4, 3, false}, no_newer_sample(), Shot{1, 6, 1, true}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->totals.native_blank_frames, 1u);
  EXPECT_EQ(saved->totals.native_suspended_frames, 1u);
  // One blank and one suspended frame; the holds between them are not drops.
  EXPECT_EQ(saved->totals.dropped_frames, 2u);
  EXPECT_EQ(saved->totals.native_complete_frames, 2u);
  EXPECT_EQ(saved->totals.native_idle_frames, 1u);
  const auto written = writer_script().written();
  // The scripted slots 0 to 7 give six frames after two skips, so more than eight proves that the
  // take went on past the script.
  ASSERT_GT(written.size(), 8u);
  EXPECT_EQ(saved->encoded_frames, written.size());
  // Slots 1 and 5 were skipped; every other slot has its frame.
  std::vector<std::int64_t> expected;
  // Runs until there are as many expected times as written frames, since the length of the take
  // varies from run to run.
  for (std::uint64_t slot = 0; expected.size() < written.size(); ++slot)
    if (slot != 1 && slot != 5) expected.push_back(slot_timestamp_ms(slot, 30));
  EXPECT_EQ(written, expected);
  EXPECT_EQ(source.live_references(), 0);
}

// The encoder thread ends the take on a broken slot order or a counter that did not move as it must,
// and the stop reports why.
TEST_F(RecordingRig, EncoderRefusesBrokenSequences) {
  struct Event {
    std::uint64_t slot;
    std::uint64_t counter;
    bool hold;
    bool skip;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;  // after the first frame (counter 1)
    std::string error;          // empty: the take is saved
    std::uint64_t dropped;
    std::uint64_t frames;
  };
  std::vector<Event> five;
  // Slot s carries counter s + 1, because counter 1 belongs to the first frame. After these five
  // the encoder thread expects slot 6, its last counter is 6, and six frames are written.
  for (std::uint64_t s = 1; s <= 5; ++s) five.push_back({s, s + 1, false, false});
  auto with = [&](std::vector<Event> extra) {
    auto all = five;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // Slot 9 in place of 6 loses slots 6, 7 and 8, so 3 drops; a repeated slot or a wrong counter
  // counts as 1. In the last case the skip writes nothing and the two events after it do, 6 + 2 =
  // 8 frames. Its drop count stays 0 because the scripted sampler changes no counters and the
  // encoder thread is not expected to count a skip.
  const std::vector<Case> cases = {
      {"slot 7 while 6", with({{7, 7, false, false}}), "editor capture delivered cadence slot 7 while 6 was expected", 1, 6},
      {"slot 9 while 6", with({{9, 7, false, false}}), "editor capture delivered cadence slot 9 while 6 was expected", 3, 6},
      {"slot 5 again", with({{5, 7, false, false}}), "editor capture delivered cadence slot 5 while 6 was expected", 1, 6},
      {"hold with a newer counter", with({{6, 9, true, false}}),
       "editor capture native slot 9 violated cadence-hold counter 6", 1, 6},
      {"fresh without a newer counter", with({{6, 6, false, false}}),
       "editor capture native slot 6 violated fresh-event counter 6", 1, 6},
      {"skip then fresh", with({{6, 7, false, true}, {7, 8, false, false}, {8, 8, true, false}}), "", 0, 8},
  };
  for (const auto& c : cases) {
    writer_script().reset();
    // The previous round's file would make the next start fail, as the request does not overwrite.
    std::filesystem::remove(request().output_path);
    FakeSource& src = source;
    std::shared_ptr<RecordingCounters> seen;
    std::atomic<bool> sent{false};
    sampler = [&](SamplingInputs in) {
      // Kept because a failed stop returns just an error text; the drop count is read from here
      // afterwards.
      seen = in.counters;
      for (const auto& e : c.events) {
        EditorCaptureEvent event{e.slot, e.counter, e.counter, SampleHold(), e.skip ? -1 : 0, e.hold};
        // A skip goes out without a sample and with status -1; the other events own a fresh
        // reference that must be released even when the event is refused.
        if (!e.skip) event.sample = src.make_sample();
        // A returned item means that the encoder thread has stopped receiving, so the remaining
        // events have nowhere to go.
        if (in.channel->send(std::move(event))) break;
      }
      // Set after a break as well, or the wait below would run into its time limit.
      sent = true;
      while (!in.stop->load()) std::this_thread::sleep_for(1ms);
    };
    source.script({Shot{1, 1, 0, true}});
    ASSERT_TRUE(start()) << c.name;
    // Waits for the frames too: a stop that came earlier could end the take before the encoder
    // thread had judged the last event.
    ASSERT_TRUE(wait_until([&] { return sent.load() && writer_script().written().size() >= c.frames; })) << c.name;
    auto saved = finalize_recording(state, label, clock_view);
    if (c.error.empty()) {
      ASSERT_TRUE(saved) << c.name << ": " << saved.error();
      EXPECT_EQ(saved->encoded_frames, c.frames) << c.name;
    } else {
      ASSERT_FALSE(saved) << c.name;
      EXPECT_EQ(saved.error(), c.error) << c.name;
    }
    EXPECT_EQ(seen->dropped_frames.load(), c.dropped) << c.name;
    EXPECT_EQ(writer_script().written().size(), c.frames) << c.name;
    EXPECT_EQ(source.live_references(), 0) << c.name;
  }
}

// A stop while 8 events wait behind a slow writer writes all of them before the file is finished.
TEST_F(RecordingRig, StopDrainsQueuedEvents) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  // The argument is the number of frames already written: 0 for the first frame, so the start
  // still succeeds, and 1 for slot 1.
  writer_script().append = [open](std::size_t written) {
    if (written == 1) open.wait();  // the writer stalls on slot 1
    return 1;
  };
  std::atomic<std::size_t> queued{0};
  sampler = [&](SamplingInputs in) {
    // The stalled writer holds slot 1, and slots 2 to 9 fill the channel to its capacity of 8. A
    // tenth event would block here.
    for (std::uint64_t slot = 1; slot <= 9; ++slot) {
      if (in.channel->send(EditorCaptureEvent{slot, slot + 1, slot + 1, source.make_sample(), 0, false})) return;
      queued = in.channel->queued();
    }
    while (!in.stop->load()) std::this_thread::sleep_for(1ms);
  };
  source.script({Shot{1, 1, 0, true}});
  ASSERT_TRUE(start());
  ASSERT_TRUE(wait_until([&] { return queued.load() == kEventChannelCapacity; }));
  // On its own thread, because the stop waits for the encoder thread and that waits for the gate;
  // called directly, it would never reach set_value.
  auto stopped = std::async(std::launch::async, [&] { return finalize_recording(state, label, clock_view); });
  // Both conditions together mean that the stop has taken the recording out of the slot. Opening
  // the gate earlier could let the queue drain before the stop began, and the case would prove
  // nothing.
  ASSERT_TRUE(wait_until([&] { return finalizing.load() && !state.label(); }));
  gate.set_value();
  auto saved = stopped.get();
  ASSERT_TRUE(saved) << saved.error();
  // The first frame plus nine events.
  EXPECT_EQ(saved->encoded_frames, 10u);
  EXPECT_EQ(writer_script().written().size(), 10u);
  EXPECT_EQ(writer_script().finishes, 1);
  EXPECT_EQ(source.live_references(), 0);
}

// A writer that stays busy for a second, or refuses a sample, ends the take with its text; the file
// is left unfinished and the stream torn down once.
TEST_F(RecordingRig, WriterBackpressureAndRefusal) {
  struct Case {
    const char* name;
    int answer;
    std::string error;
  };
  // The scripted append answers 1 for accepted, 0 for refused and -1 for busy.
  const Case cases[] = {
      {"busy", -1, "native editor encoder remained backpressured for 1000ms"},
      {"refused", 0, "appendSampleBuffer failed at frame 3"},
  };
  for (const auto& c : cases) {
    writer_script().reset();
    std::filesystem::remove(request().output_path);
    // A source for each round, so that its teardown count starts at 0 and the wait for exactly one
    // teardown works in the second round as well.
    FakeSource fresh_source;
    fresh_source.script({Shot{1, 1, 0, true}});
    RecorderParts p = parts();
    p.source = &fresh_source;
    // Frames 0, 1 and 2 are accepted; the fourth append, with 3 already written, gets the case's
    // answer, hence "frame 3" in the text. The answer is copied into the lambda, which the shared
    // script keeps.
    writer_script().append = [answer = c.answer](std::size_t written) { return written < 3 ? 1 : answer; };
    ASSERT_TRUE(run_recorder(request(), p)) << c.name;
    // The take ends by itself; the recording stays in the slot until the stop reports why.
    ASSERT_TRUE(wait_until([&] { return fresh_source.teardowns() == 1; })) << c.name;
    // The threads have ended, yet the slot stays occupied: the error has to wait there for a stop
    // to collect it.
    EXPECT_EQ(state.status(clock_view.now())["phase"], "recording") << c.name;
    auto saved = finalize_recording(state, label, clock_view);
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error(), c.error) << c.name;
    // The writer is destroyed without being finished, so a broken take does not pass for a
    // complete file.
    EXPECT_EQ(writer_script().finishes, 0) << c.name;
    EXPECT_EQ(writer_script().destroys, 1) << c.name;
    EXPECT_EQ(fresh_source.teardowns(), 1) << c.name;
    EXPECT_EQ(fresh_source.live_references(), 0) << c.name;
  }
}

// A start that fails after the encoder thread began leaves no thread, no file, no reference, one
// teardown, and a cleared starting flag.
TEST_F(RecordingRig, FailedStartsCleanUp) {
  struct Case {
    const char* name;
    std::function<void(RecordingRig&)> arrange;
    std::string error;
  };
  // Each entry changes the rig or the shared writer script just before its start. The texts show
  // how far the start got: creating the writer, taking the first snapshot, appending it, or
  // waiting for the reply.
  const std::vector<Case> cases = {
      {"writer not created", [](RecordingRig&) { writer_script().fail_create = true; },
       "Failed to create AVFoundation encoder"},
      {"no first frame", [](RecordingRig& r) { r.source.script({no_newer_sample()}); },
       "could not capture the first unique composited editor frame: SCK did not deliver a native compositor sample "
       "newer than counter 0"},
      {"blank first frame", [](RecordingRig& r) { r.source.script({Shot{1, 4, 2, false}}); },
       "first native editor frame reported Blank without usable pixels"},
      {"first append refused",
       [](RecordingRig& r) {
         r.source.script({Shot{1, 1, 0, true}});
         writer_script().append = [](std::size_t) { return 0; };
       },
       "appendSampleBuffer failed at frame 0"},
      {"encoder thread fails",
       [](RecordingRig& r) { r.source.before_snapshot = [] { throw std::runtime_error("scripted"); }; },
       "timed out waiting for the first composited editor frame: channel is empty and sending half is closed"},
      {"first frame too late",
       [](RecordingRig& r) {
         // The snapshot sleeps 200 ms against a limit of 20 ms, so the wait runs out. In the case
         // before, the exception ends the thread without a reply, which closes the channel and
         // gives the other text.
         r.first_frame_limit = 20ms;
         r.source.before_snapshot = [] { std::this_thread::sleep_for(200ms); };
       },
       "timed out waiting for the first composited editor frame: timed out waiting on channel"},
  };
  for (const auto& c : cases) {
    writer_script().reset();
    // The hook and the limit belong to the rig and survive a round, so both are put back before
    // the next case arranges its own failure.
    source.before_snapshot = nullptr;
    first_frame_limit = 8000ms;
    // The source is shared by all rounds and its count keeps growing; the difference is this
    // round's share.
    const int teardowns = source.teardowns();
    c.arrange(*this);
    auto started = start();
    ASSERT_FALSE(started) << c.name;
    EXPECT_EQ(started.error(), c.error) << c.name;
    EXPECT_FALSE(std::filesystem::exists(request().output_path)) << c.name;
    EXPECT_EQ(source.teardowns() - teardowns, 1) << c.name;
    EXPECT_EQ(source.live_references(), 0) << c.name;
    EXPECT_FALSE(starting.load()) << c.name;
    EXPECT_FALSE(state.label()) << c.name;
  }
  source.before_snapshot = nullptr;
}

// The output rules and the admission of one recording at a time.
TEST_F(RecordingRig, OutputRulesAndAdmission) {
  const auto target = request().output_path;
  std::ofstream(target) << "keep";
  auto refused = start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "outputPath already exists (pass overwrite=true to replace it): " + target.string());
  EXPECT_EQ(read_file(target), "keep");

  // The existing file would refuse this start too, yet the expected answers name the other
  // recording: admission is decided before the output path.
  starting = true;
  auto racing = start();
  ASSERT_FALSE(racing);
  EXPECT_EQ(racing.error(), "an editor-window recording is already starting");
  EXPECT_TRUE(starting.load());  // left to the start that owns it
  starting = false;
  finalizing = true;
  EXPECT_EQ(start().error(), "the previous editor-window recording is still finalizing");
  finalizing = false;

  auto req = request();
  req.overwrite = true;
  source.script({Shot{1, 1, 0, true}});
  auto started = run_recorder(req, parts());
  ASSERT_TRUE(started) << started.error();
  // The fake writer's content has replaced "keep", so overwrite reached the file.
  EXPECT_EQ(read_file(target), "fragment");
  EXPECT_EQ(started->encoded_frames, 1u);
  EXPECT_EQ(started->phase, "recording");
  // The start time is counted back from the fixed wall clock: with 33 ms elapsed it would be
  // 1,699,999,999,967.
  EXPECT_EQ(started->started_at_unix_ms, 1'700'000'000'000u - started->elapsed_ms);
  EXPECT_FALSE(starting.load());
  EXPECT_EQ(state.label(), "editor-1");
  // Overwrite applies to the file alone and does not admit a second recording.
  EXPECT_EQ(run_recorder(req, parts()).error(), "an editor-window recording is already active");
  ASSERT_TRUE(finalize_recording(state, label, clock_view));

  // Neither folder exists, so the start must create both. This recording is left running for
  // TearDown to finalize.
  req.output_path = dir / "a" / "b" / "take.mp4";
  source.script({Shot{1, 1, 0, true}});
  ASSERT_TRUE(run_recorder(req, parts()));
  EXPECT_TRUE(std::filesystem::exists(req.output_path));
}

// The phases the status reports, and the keys of its two shapes and of the summary.
TEST_F(RecordingRig, PhasesAndKeys) {
  struct Case {
    bool starting, finalizing;
    const char* phase;
    bool recording;
  };
  // With both flags set, starting wins over finalizing. No recording is in the slot yet, so just
  // the two short keys are reported.
  const Case cases[] = {{false, false, "idle", false},
                        {true, false, "starting", true},
                        {false, true, "finalizing", true},
                        {true, true, "starting", true}};
  for (const auto& c : cases) {
    starting = c.starting;
    finalizing = c.finalizing;
    EXPECT_EQ(state.status(clock_view.now()), (json::Value{{"phase", c.phase}, {"recording", c.recording}})) << c.phase;
  }
  starting = false;
  finalizing = false;

  source.script({Shot{1, 1, 0, true}});
  auto started = start();
  ASSERT_TRUE(started);
  EXPECT_EQ(status_json(*started).size(), 20u);
  starting = true;  // the slot wins over the flags
  const json::Value live = state.status(clock_view.now());
  starting = false;
  EXPECT_EQ(live.size(), 20u);
  EXPECT_EQ(live["phase"], "recording");
  // The live status and the summary both have 20 keys but name their frame count differently:
  // capturedFrames while the take runs, encodedFrames in the summary.
  EXPECT_TRUE(live.contains("capturedFrames"));
  EXPECT_FALSE(live.contains("encodedFrames"));
  EXPECT_EQ(live["editorWindow"], "editor-1");
  const std::string text = json::write(live);
  std::vector<std::string> keys;
  for (const auto& [key, value] : live.items()) keys.push_back(key);
  // Compares neighbouring keys by their position in the written text, which must follow the order
  // of items(). The quotes on both sides keep a key from matching inside a longer one.
  for (std::size_t i = 1; i < keys.size(); ++i)
    EXPECT_LT(text.find('"' + keys[i - 1] + '"'), text.find('"' + keys[i] + '"'));

  auto saved = finalize_recording(state, label, clock_view);
  ASSERT_TRUE(saved);
  const json::Value summary = status_json(*saved);
  EXPECT_EQ(summary.size(), 20u);
  EXPECT_TRUE(summary.contains("encodedFrames"));
  EXPECT_FALSE(summary.contains("capturedFrames"));
  EXPECT_EQ(state.status(clock_view.now()), (json::Value{{"phase", "idle"}, {"recording", false}}));
}

// The stop's answer for each pair of finalizer and restore outcomes.
TEST_F(RecordingRig, StopOutcomes) {
  struct Case {
    bool recording;
    bool restore_fails;
    std::string error;  // empty: the summary
  };
  // A failed restore turns a saved take into an error, so the caller gets no summary although the
  // file is finished. When both steps fail, the finalizer's error comes first and the restore's is
  // appended after "additionally".
  const Case cases[] = {
      {true, false, ""},
      {true, true, "could not restore the background editor: no window with label 'editor-1'"},
      {false, false, "no editor-window recording is active"},
      {false, true, "no editor-window recording is active; additionally could not restore the background editor: "
                    "no window with label 'editor-1'"},
  };
  for (const auto& c : cases) {
    // An earlier round may have saved a file here, and the request does not overwrite.
    std::filesystem::remove(request().output_path);
    if (c.recording) {
      source.script({Shot{1, 1, 0, true}});
      ASSERT_TRUE(start());
    }
    int restores = 0;
    auto answer = stop_editor_window_recording(
        stop_parts([&](const std::string& l) -> std::expected<void, std::string> {
          ++restores;
          if (c.restore_fails) return std::unexpected("no window with label '" + l + "'");
          return {};
        }),
        label);
    // The restore runs once in all four cases, even when there was nothing to stop.
    EXPECT_EQ(restores, 1);
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ((*answer)["phase"], "saved");
      EXPECT_EQ((*answer)["recording"], false);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_FALSE(state.label());
    EXPECT_FALSE(finalizing.load());
  }
}

// A stop for another editor leaves the recording running and joins the refused restore.
TEST_F(RecordingRig, StopForAnotherLabel) {
  source.script({Shot{1, 1, 0, true}});
  ASSERT_TRUE(start());
  // Uses the default restore, which refuses because the slot still holds "editor-1"; that gives
  // the second half of the text.
  auto answer = stop_editor_window_recording(stop_parts(), "editor-2");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "editor-window recording belongs to editor-1, not editor-2; additionally could not restore the background "
            "editor: editor bench presentation cannot change while an editor-window recording owns the native SCK "
            "surface");
  // A flag left set by the refused stop would block the later one, which must still succeed.
  EXPECT_FALSE(finalizing.load());
  EXPECT_EQ(state.status(clock_view.now())["phase"], "recording");
  EXPECT_TRUE(stop_editor_window_recording(stop_parts(), label));
}

// Of two stops at once one finalizes; the other is refused while the first still finishes the file.
TEST_F(RecordingRig, TwoConcurrentStops) {
  source.script({Shot{1, 1, 0, true}});
  ASSERT_TRUE(start());
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<bool> finishing{false};
  // Signals that the first stop is inside the finishing step, then holds it there, so the second
  // stop meets a recording that is neither in the slot nor finished.
  writer_script().on_finish = [&, open] {
    finishing = true;
    open.wait();
  };
  auto first = std::async(std::launch::async, [&] { return stop_editor_window_recording(stop_parts(), label); });
  ASSERT_TRUE(wait_until([&] { return finishing.load(); }));
  auto second = stop_editor_window_recording(stop_parts(), label);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            "the editor-window recording is already finalizing; additionally could not restore the background editor: "
            "editor bench presentation cannot change while an editor-window recording owns the native SCK surface");
  // The flag belongs to the first stop; the refused second one must leave it set, or a new
  // recording could start while the file is still being written.
  EXPECT_TRUE(finalizing.load());
  gate.set_value();
  auto answer = first.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["phase"], "saved");
  EXPECT_FALSE(finalizing.load());
}

// A finalizer that outlasts the limit: the stop answers the time-out, the status stays "finalizing"
// until the thread ends, then "idle", and a later stop finds nothing.
TEST_F(RecordingRig, StopTimeLimit) {
  source.script({Shot{1, 1, 0, true}});
  ASSERT_TRUE(start());
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  writer_script().on_finish = [open] { open.wait(); };
  StopParts p = stop_parts();
  // Shortens the wait for the test. The expected text still says 30 seconds, because it is fixed
  // and does not follow this limit.
  p.limit = 50ms;
  int restores = 0;
  p.restore = [&](const std::string&) -> std::expected<void, std::string> {
    ++restores;
    return {};
  };
  auto answer = stop_editor_window_recording(p, label);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "timed out finalizing the editor-window MP4 after 30 seconds");
  // No restore after a time-out: the finalizer is still running and the stream is not free yet.
  EXPECT_EQ(restores, 0);
  EXPECT_EQ(state.status(clock_view.now()), (json::Value{{"phase", "finalizing"}, {"recording", true}}));
  EXPECT_EQ(start().error(), "the previous editor-window recording is still finalizing");
  gate.set_value();
  // Needed for more than the check below: the detached finalizer uses the rig, which must not go
  // before it ends.
  ASSERT_TRUE(wait_until([&] { return !finalizing.load(); }));
  EXPECT_EQ(state.status(clock_view.now())["phase"], "idle");
  EXPECT_EQ(stop_editor_window_recording(stop_parts(), label).error(), "no editor-window recording is active");
}

// An empty file after finishing is reported, and the slot is empty afterwards.
TEST_F(RecordingRig, EmptyOutputIsReported) {
  // The fake writer puts this text into the output, so the finished file has zero bytes and an
  // otherwise normal stop must fail.
  writer_script().file_content = "";
  source.script({Shot{1, 1, 0, true}});
  ASSERT_TRUE(start());
  auto saved = finalize_recording(state, label, clock_view);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "editor recording output is empty: " + request().output_path.string());
  // The slot is freed on this error path as well, so the next recording is not refused.
  EXPECT_FALSE(state.label());
}

}  // namespace
}  // namespace fw::editor_window_capture
