// The driven take and the take commands on a virtual clock, with logging neighbours, input and
// process control: the order of the phases, the failures and what each leaves undone, the editor
// and the reply, and the jobs with their watchdog.
#include "agent_bridge/take_runner.h"

#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent_bridge/recording_neighbours.h"
#include "agent_bridge/take_commands.h"
#include "driven_take/take_jobs.h"

namespace fw::agent_bridge {
namespace {

using namespace std::chrono_literals;
namespace dt = fw::driven_take;

// Timers on a virtual clock: run() fires them in time order, moving the clock to each.
struct VirtualTime {
  // Starts an hour after the clock's epoch; ms() subtracts the same hour, so tests read times from
  // 0.
  PaceClock::time_point now{std::chrono::hours(1)};
  // A multimap keeps timers set for the same instant in the order they were added, which makes
  // each run repeatable.
  std::multimap<PaceClock::time_point, std::function<void()>> timers;

  // Both functions hold this object's address, so it must stay in place while a pacer or a timer
  // is in use.
  Pacer pacer() {
    return {[this] { return now; },
            [this](PaceClock::time_point at, std::function<void()> task) { timers.emplace(at, std::move(task)); }};
  }
  // Fires timers up to `until`; `each` runs before every timer.
  void run(PaceClock::time_point until = PaceClock::time_point::max(), const std::function<void()>& each = {}) {
    // Timers added by a running task are picked up in the same loop. If it stops at the limit, the
    // clock stays at the last timer fired and does not move on to the limit.
    while (!timers.empty() && timers.begin()->first <= until) {
      // Taken out of the map before it runs, because the task usually adds timers itself and must
      // not fire twice.
      auto node = timers.extract(timers.begin());
      // A timer set for a time already past fires at the current time, so the clock does not run
      // backwards.
      now = std::max(now, node.key());
      if (each) each();
      node.mapped()();
    }
  }
  std::uint64_t ms() const { return static_cast<std::uint64_t>((now - PaceClock::time_point(std::chrono::hours(1))) / 1ms); }
};

// One list shared by the neighbours, the input sink and the process control, so the order between
// them can be checked.
struct Log {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // Index of the first match, or the list's size when the line is absent. An absent line therefore
  // sorts after the present ones.
  std::ptrdiff_t at(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  }
};

const capture::DisplayInfo kDisplay{0, 0, 1280, 720, 2.0, 1, 2560, 1440};

// Stands in for the recording session: it logs the calls whose order matters and answers from
// public fields that a test sets before the take.
class LoggingNeighbours final : public RecordingNeighbours {
 public:
  explicit LoggingNeighbours(Log& log) : log_(log) {}
  std::vector<capture::DisplayInfo> displays() override { return {kDisplay}; }
  std::string display_name(const capture::DisplayInfo&) override { return "Screen 1"; }
  std::expected<std::vector<capture::CaptureTarget>, std::string> shareable_windows() override {
    return std::vector<capture::CaptureTarget>{};
  }
  std::expected<void, std::string> start_recording(recording::RecordingOptions) override {
    log_.add("start");
    // Logged before the failure is returned, so a refused start still leaves its line.
    if (!start_error.empty()) return std::unexpected(start_error);
    return {};
  }
  std::expected<std::string, std::string> finalize_recording(std::optional<std::uint64_t>) override {
    log_.add("stop");
    return stop_answer;
  }
  json::Value recording_status() override {
    log_.add("status");
    return status;
  }
  void set_tray_recording_status(std::string label, bool agent) override { log_.add(fmt::format("tray {} {}", label, agent)); }
  void clear_tray_recording_status() override { log_.add("tray clear"); }
  bool editor_window_recording_active() override { return false; }
  std::optional<RecordingLease> acquire_recording_lock() override { return std::nullopt; }
  void release_recording_lock(RecordingLease) override {}
  void install_telemetry_take(RecordingLease, const TelemetryTake&) override {}
  std::expected<std::filesystem::path, std::string> projects_folder() override { return std::unexpected(std::string("none")); }
  void refresh_tray() override { log_.add("refresh tray"); }
  void open_agent_preview_window() override { log_.add("preview open"); }
  void hide_idle_agent_preview() override { log_.add("preview hide"); }
  std::expected<std::string, std::string> open_recording_editor(const std::filesystem::path& bundle) override {
    log_.add("editor " + bundle.string());
    return editor_answer;
  }
  std::expected<void, std::string> close_overlay_windows() override { return {}; }

  std::string start_error;
  // Has two folder levels above the file, from which the runner derives /lib/Take.framewell as the
  // bundle.
  std::expected<std::string, std::string> stop_answer = std::string("/lib/Take.framewell/recording/recording.mp4");
  std::expected<std::string, std::string> editor_answer = std::string("editor-3");
  // Leaves out clickCaptureStatus on purpose of the reply check, which expects null for a missing
  // member.
  json::Value status = json::Value{{"recording", true}, {"clickEvents", 2}, {"cursorSamples", 40},
                                   {"clickCaptureAvailable", true}};

 private:
  Log& log_;
};

// Logs input together with the virtual time. Calls that no test looks at succeed without a line.
struct LoggingSink final : dt::TakeInputSink {
  Log& log;
  VirtualTime& time;
  explicit LoggingSink(Log& l, VirtualTime& t) : log(l), time(t) {}
  std::optional<std::pair<double, double>> pointer_location() override { return std::pair{0.0, 0.0}; }
  std::expected<void, std::string> move(double x, double y) override {
    // A glide sends many moves, so just the first of an unbroken run is logged. Any other line in
    // between, such as a button, lets the next move be logged again.
    if (log.lines.empty() || !log.lines.back().starts_with("move")) log.add(fmt::format("move {},{} at {}", x, y, time.ms()));
    return {};
  }
  std::expected<void, std::string> button(std::uint8_t b, bool down, int, double, double) override {
    log.add(fmt::format("button {} {} at {}", b, down ? "down" : "up", time.ms()));
    return {};
  }
  std::expected<void, std::string> drag(double, double) override { return {}; }
  void track_held(std::uint8_t, bool, double, double) override {}
  std::expected<void, std::string> scroll(std::int32_t) override {
    // Consecutive scroll posts collapse to one line. Reading the last line needs a log that is not
    // empty, which holds because the start is logged before the steps play.
    if (!log.lines.back().starts_with("scroll")) log.add("scroll");
    return {};
  }
  std::expected<void, std::string> key(std::uint16_t, bool, std::uint64_t) override { return {}; }
  std::expected<void, std::string> type_units(const std::vector<std::uint16_t>&) override { return {}; }
  std::int32_t frontmost_pid() override { return 0; }
  std::optional<std::string> blocking_alert(std::int32_t) override { return std::nullopt; }
  void record_click(bool, double, double) override {}
  void pause_after_key() override {}
  void release_held_buttons() override { log.add("release buttons"); }
};

// One take's surroundings. The ports point back into this object, so it must outlive the take and
// stay in place.
struct Rig {
  Log log;
  VirtualTime time;
  LoggingNeighbours neighbours{log};
  bool screen = true, background = true, trusted = true;
  // Empty until the take answers, which tells a take that still waits from one that failed.
  std::optional<RouteOutcome> outcome;

  // The cancel flag belongs to the whole process; clearing it at both ends keeps one test's cancel
  // out of the next.
  Rig() { dt::TAKE_CANCEL_REQUESTED = false; }
  ~Rig() { dt::TAKE_CANCEL_REQUESTED = false; }

  // Builds a new set on each call. The lambdas read the switches when they are called, so a test
  // can change screen, background or trusted after building the ports.
  TakePorts ports() {
    TakePorts p;
    p.recording = &neighbours;
    p.emit_to_all = [this](const std::string& event, json::Value payload) { log.add(event + " " + payload.dump()); };
    p.screen_recording_allowed = [this] { return screen; };
    p.background_agent = [this] { return background; };
    p.instance_id = "inst-1";
    p.pacer = time.pacer();
    p.preflight.sources.displays = [] { return std::vector{kDisplay}; };
    p.preflight.sources.windows = [] { return std::expected<std::vector<capture::CaptureTarget>, std::string>({}); };
    p.preflight.sources.scales = [](const auto&) { return capture::WindowScales{}; };
    p.preflight.recording_held = [] { return false; };
    p.preflight.frontmost_pid = [] { return 0; };
    p.preflight.activate_app = [](std::int32_t) { return 0; };
    p.preflight.blocking_alert = [](std::int32_t) { return std::optional<std::string>(); };
    p.preflight.accessibility_trusted = [this] { return trusted; };
    // With no input tap running and no listening access, the checks still pass, but the plan
    // carries the Input Monitoring warning that the first test expects.
    p.preflight.input_tap_running = [] { return false; };
    p.preflight.input_tap_unavailable = [] { return false; };
    p.preflight.listen_event_access = [] { return false; };
    p.preflight.sleep = [](std::uint64_t) {};
    p.input_sink = [this] { return std::make_unique<LoggingSink>(log, time); };
    p.killall = [this](const std::vector<std::string>& args) { log.add("killall " + fmt::format("{}", fmt::join(args, " "))); };
    return p;
  }

  // Starts the take and drives the clock until no timer is left. The hook runs after the clock has
  // moved and before the timer fires, so a flag it raises is visible to that timer.
  void take(json::Value args, const std::function<void()>& each = {}) {
    recording_run_take(ports(), std::move(args), [this](RouteOutcome o) { outcome = std::move(o); });
    time.run(PaceClock::time_point::max(), each);
  }
};

// A click at 300,200 followed by a scroll of 120 ms. Members of extra replace those with the same
// key and add the rest, such as leadInMs.
json::Value pointer_take(json::Value extra = json::Value::object()) {
  json::Value args{{"displayIndex", 0},
                   {"suppressNotifications", false},
                   {"steps", json::Value::array({{{"action", "click"}, {"x", 300}, {"y", 200}, {"label", "open"}},
                                          {{"action", "scroll"}, {"scrollY", 4}, {"durationMs", 120}, {"dwellMs", 0}}})}};
  args.update(extra);
  return args;
}

// Follows a take that succeeds, first through the log and then through the reply, with the agent
// in the background so that no editor opens.
TEST(TakeRunner, RunsThePhasesInOrderAndAnswersTheReply) {
  Rig rig;
  rig.take(pointer_take());
  ASSERT_TRUE(rig.outcome && *rig.outcome) << (rig.outcome ? rig.outcome->error() : "no answer");
  const auto& l = rig.log;
  // Not the whole log: other lines may lie between these, and the loop below checks just their
  // relative order.
  const std::vector<std::string> order = {
      "move 300,200 at 0",
      "start",
      "tray Screen 1 true",
      "refresh tray",
      "preview open",
      R"(recording-started {"instanceId":"inst-1","source":"agent-driven-take"})",
      "killall -STOP dasd",
      "button 0 down at 1116",  // lead-in 700 ms, then 52 motion samples of 8 ms
      "scroll",
      "release buttons",
      "status",
      "stop",
      "tray clear",
      "preview hide",
      "killall -CONT dasd",
  };
  // Compares neighbouring pairs. The first line needs no check of its own: if absent, its index
  // would be the log's size and the first comparison would fail.
  for (std::size_t i = 1; i < order.size(); ++i) {
    ASSERT_TRUE(l.has(order[i])) << order[i] << "\n" << fmt::format("{}", fmt::join(l.lines, "\n"));
    EXPECT_LT(l.at(order[i - 1]), l.at(order[i])) << order[i - 1] << " before " << order[i];
  }
  EXPECT_LT(l.at("preview hide"), l.at("killall -CONT dasd"));
  EXPECT_FALSE(l.has("editor /lib/Take.framewell"));  // background agent

  // Two layers are opened here: the optional that says the take answered, and the expected that
  // holds the reply.
  const json::Value& reply = **rig.outcome;
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply.items()) keys.push_back(key);
  // The keys come out sorted by name, not in the order in which the runner lists them.
  EXPECT_EQ(keys, (std::vector<std::string>{"clickCaptureAvailable", "clickCaptureStatus", "clickCaptureWarning",
                                            "clickEvents", "cursorSamples", "editorNote", "editorWindow",
                                            "elapsedMs", "estimatedMs", "filePath", "leadInMs",
                                            "notificationsSuppressed", "stepCount", "steps", "tailMs"}));
  EXPECT_EQ(reply["filePath"], "/lib/Take.framewell/recording/recording.mp4");
  EXPECT_EQ(reply["editorNote"], std::string(kBackgroundEditorNote));
  EXPECT_TRUE(reply["editorWindow"].is_null());
  EXPECT_EQ(reply["leadInMs"], 700);
  EXPECT_EQ(reply["tailMs"], 900);
  EXPECT_EQ(reply["notificationsSuppressed"], false);
  EXPECT_EQ(reply["clickEvents"], 2);
  EXPECT_EQ(reply["cursorSamples"], 40);
  EXPECT_EQ(reply["clickCaptureAvailable"], true);
  EXPECT_TRUE(reply["clickCaptureStatus"].is_null());  // absent from the status
  EXPECT_TRUE(reply["clickCaptureWarning"].get<std::string>().starts_with("Framewell does not have Input Monitoring"));
  EXPECT_EQ(reply["stepCount"], 2);
  // finishedAtMs is copied from the reply itself, so this line pins the other members; the start
  // of 700 is the end of the default lead-in.
  EXPECT_EQ(reply["steps"][0], (json::Value{{"action", "click"}, {"finishedAtMs", reply["steps"][0]["finishedAtMs"]},
                                            {"index", 0}, {"label", "open"}, {"startedAtMs", 700}}));
  EXPECT_TRUE(reply["steps"][1]["label"].is_null());
  // Steps follow each other without a gap, so any pause after the click counts towards the click.
  EXPECT_EQ(reply["steps"][1]["startedAtMs"], reply["steps"][0]["finishedAtMs"]);
  // The last step's end plus the 900 ms tail. Stopping adds nothing, because the virtual clock
  // moves just when a timer fires.
  EXPECT_EQ(reply["elapsedMs"].get<std::uint64_t>(), reply["steps"][1]["finishedAtMs"].get<std::uint64_t>() + 900);
  // Lead-in and tail alone give 700 + 900 = 1600, so a larger value shows that the steps are
  // counted.
  EXPECT_GT(reply["estimatedMs"].get<std::uint64_t>(), 1600u);
}

// Types into a window that needs time to come to the front, and checks that both the focus poll
// and the pauses between characters hand control back to the caller.
TEST(TakeRunner, TheFocusPollAndTheStepsWaitOnTimers) {
  Rig rig;
  TakePorts ports = rig.ports();
  capture::CaptureTarget window;
  window.id = 9;
  window.owner_pid = 77;
  window.app_name = "Editor";
  window.is_window = true;
  window.bounds = CaptureArea{10, 20, 300, 200};
  // Replaces the empty window list so that the checks can find input target 9, which belongs to
  // process 77.
  ports.preflight.sources.windows = [window] {
    return std::expected<std::vector<capture::CaptureTarget>, std::string>(std::vector{window});
  };
  std::vector<std::int32_t> activated;
  ports.preflight.activate_app = [&](std::int32_t pid) {
    activated.push_back(pid);
    return 0;
  };
  // The target comes to the front 200 ms after its activation; nothing may sleep a thread.
  ports.preflight.frontmost_pid = [&rig] { return rig.time.ms() >= 200 ? 77 : 50; };
  // The preflight has a blocking sleep as well as a timer; a call to the former fails the test.
  ports.preflight.sleep = [](std::uint64_t) { ADD_FAILURE() << "a check slept its thread"; };
  std::vector<std::uint64_t> typed_at;
  // Records just the times of typed text. It holds references to the rig and to typed_at, which
  // are locals of the test and outlive the take because the clock is run to its end below.
  struct TypingSink final : dt::TakeInputSink {
    Rig& rig;
    std::vector<std::uint64_t>& typed;
    TypingSink(Rig& r, std::vector<std::uint64_t>& t) : rig(r), typed(t) {}
    std::optional<std::pair<double, double>> pointer_location() override { return std::nullopt; }
    std::expected<void, std::string> move(double, double) override { return {}; }
    std::expected<void, std::string> button(std::uint8_t, bool, int, double, double) override { return {}; }
    std::expected<void, std::string> drag(double, double) override { return {}; }
    void track_held(std::uint8_t, bool, double, double) override {}
    std::expected<void, std::string> scroll(std::int32_t) override { return {}; }
    std::expected<void, std::string> key(std::uint16_t, bool, std::uint64_t) override { return {}; }
    std::expected<void, std::string> type_units(const std::vector<std::uint16_t>&) override {
      typed.push_back(rig.time.ms());
      return {};
    }
    // Reports the target as frontmost throughout, so the steps do not stop over lost focus.
    std::int32_t frontmost_pid() override { return 77; }
    std::optional<std::string> blocking_alert(std::int32_t) override { return std::nullopt; }
    void record_click(bool, double, double) override {}
    void pause_after_key() override {}
    void release_held_buttons() override {}
  };
  ports.input_sink = [&] { return std::make_unique<TypingSink>(rig, typed_at); };
  recording_run_take(std::move(ports),
                     json::Value{{"displayIndex", 0}, {"inputTargetId", 9}, {"suppressNotifications", false},
                                 {"steps", json::Value::array({{{"action", "type"}, {"text", "abc"}}})}},
                     [&](RouteOutcome o) { rig.outcome = std::move(o); });
  // recording_run_take has returned at its first wait, and no timer has fired yet, so there can be
  // no answer.
  EXPECT_FALSE(rig.outcome);  // waiting on a timer, not on this thread
  rig.time.run();
  ASSERT_TRUE(rig.outcome && *rig.outcome) << (rig.outcome ? rig.outcome->error() : "no answer");
  // One entry: the window is activated once and then polled, not activated again at each poll.
  EXPECT_EQ(activated, std::vector<std::int32_t>{77});
  // Polls of 50 ms until 200 ms, 150 ms more, the 700 ms lead-in; then 45 ms between characters.
  EXPECT_EQ(typed_at, (std::vector<std::uint64_t>{1050, 1095, 1140}));
}

// Each case ends the take before or at the recording start, and checks the error text and that the
// later phases left no trace.
TEST(TakeRunner, RefusalsBeforeTheRecordingStartNothing) {
  // Each case changes the rig, gives the arguments and names the exact error. The first one pairs
  // missing screen access with empty arguments to pin which check comes first.
  const struct {
    const char* name;
    std::function<void(Rig&)> setup;
    json::Value args;
    std::string error;
  } cases[] = {
      {"no screen access, even for bad arguments", [](Rig& r) { r.screen = false; }, json::Value::object(),
       std::string(kScreenRecordingRefusal)},
      {"cancelled before it began", [](Rig&) { dt::TAKE_CANCEL_REQUESTED = true; }, pointer_take(),
       "The take was cancelled"},
      {"no steps", [](Rig&) {}, json::Value{{"steps", json::Value::array()}}, "recording_run_take needs at least one step"},
      {"no Accessibility", [](Rig& r) { r.trusted = false; }, pointer_take(),
       "Framewell cannot post input yet: grant Accessibility to it in System Settings > Privacy & Security > "
       "Accessibility, then run the take again. A driven take moves the real pointer, which is what that permission "
       "controls."},
      {"the recording start fails", [](Rig& r) { r.neighbours.start_error = "Recording already in progress"; },
       pointer_take(), "Recording already in progress"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Runs after the rig is built, because the constructor clears the cancel flag that one of the
    // cases raises.
    c.setup(rig);
    rig.take(c.args);
    ASSERT_TRUE(rig.outcome);
    EXPECT_EQ(rig.outcome->error(), c.error);
    // The start line is left out of this list, since the last case does reach the start and fails
    // in it.
    for (const char* line : {"tray Screen 1 true", "killall -STOP dasd", "stop", "status"}) EXPECT_FALSE(rig.log.has(line)) << line;
  }
}

// Once the recording runs, a cancel or a failed stop must still go through the whole clean-up; the
// table varies when the cancel comes and whether the stop works.
TEST(TakeRunner, AFailureAfterTheStartStopsAndSavesOrAnswersTheStop) {
  // The cancel times are measured against the default phases: 300 falls into the 700 ms lead-in,
  // and 2500 comes after the steps have played.
  const struct {
    const char* name;
    std::uint64_t cancel_at_ms;  // 0: never
    bool stop_fails;
    std::string error;
    bool stepped;
  } cases[] = {
      {"cancelled in the lead-in", 300, false,
       "The take was cancelled Recording stopped and saved at /lib/Take.framewell/recording/recording.mp4", false},
      {"cancelled in the tail", 2500, false,
       "The take was cancelled Recording stopped and saved at /lib/Take.framewell/recording/recording.mp4", true},
      {"the stop fails", 0, true, "No recording in progress", true},
      {"the stop fails after a cancel", 300, true, "No recording in progress", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.stop_fails) rig.neighbours.stop_answer = std::unexpected(std::string("No recording in progress"));
    rig.take(pointer_take(), [&] {
      // Raised at the first timer at or after the chosen time, so the cancel arrives in the middle
      // of a wait. Setting it again at later timers changes nothing.
      if (c.cancel_at_ms != 0 && rig.time.ms() >= c.cancel_at_ms) dt::TAKE_CANCEL_REQUESTED = true;
    });
    ASSERT_TRUE(rig.outcome);
    // When the stop fails as well, its error is expected alone, without the cancel text, since
    // there is no saved file to mention.
    EXPECT_EQ(rig.outcome->error(), c.error);
    // The click's button press tells a take cut short in the lead-in from one that played its
    // steps.
    EXPECT_EQ(rig.log.has("button 0 down at 1116"), c.stepped);
    // Nothing records any more: tray and preview cleared, the machine released, no editor.
    for (const char* line : {"stop", "tray clear", "preview hide", "killall -CONT dasd"}) EXPECT_TRUE(rig.log.has(line)) << line;
    EXPECT_EQ(std::count_if(rig.log.lines.begin(), rig.log.lines.end(), [](const auto& l) { return l.starts_with("editor"); }), 0);
  }
}

// Covers how the agent's mode, the openEditor argument and the opener's answer combine into the
// window and note of the reply.
TEST(TakeRunner, OpensTheEditorOnTheBundleOrNotesWhyNot) {
  const struct {
    const char* name;
    bool background;
    // Null stands for an argument left out of the request, which the runner treats as true.
    json::Value open_editor;
    std::expected<std::string, std::string> editor;
    json::Value window, note;
  } cases[] = {
      {"background agent", true, nullptr, std::string("editor-3"), nullptr, std::string(kBackgroundEditorNote)},
      {"window", false, nullptr, std::string("editor-3"), "editor-3", nullptr},
      {"editor refused", false, true, std::unexpected(std::string("no editor")), nullptr, "no editor"},
      {"openEditor false", false, false, std::string("editor-3"), nullptr, nullptr},
      {"openEditor false, background", true, false, std::string("editor-3"), nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.background = c.background;
    rig.neighbours.editor_answer = c.editor;
    json::Value args = pointer_take();
    if (!c.open_editor.is_null()) args["openEditor"] = c.open_editor;
    rig.take(args);
    ASSERT_TRUE(rig.outcome && *rig.outcome);
    // With openEditor false both members stay null even for a background agent, because the
    // argument is looked at before the mode.
    EXPECT_EQ((**rig.outcome)["editorWindow"], c.window);
    EXPECT_EQ((**rig.outcome)["editorNote"], c.note);
    // A null open_editor differs from false, so a request without the argument counts as asking
    // for the editor.
    const bool asked = !c.background && c.open_editor != false;
    EXPECT_EQ(rig.log.has("editor /lib/Take.framewell"), asked);
  }
}

// The commands over the same rig, on one job record of the virtual clock.
struct CommandRig : Rig {
  // Uses the virtual clock, so stale jobs can be tested without waiting, and the same cancel flag
  // that the take polls. The 77 shows up in the ids, as in take-77-1.
  dt::AgentTakeJobState jobs{[this] { return time.now; }, dt::TAKE_CANCEL_REQUESTED, 77};
  // The ports are built anew for each take, so settings changed on the rig between takes are
  // picked up.
  TakeCommandPorts command_ports() { return {&jobs, [this] { return ports(); }, time.pacer()}; }
  // For commands that answer before they return: status, cancel, start and refused takes. A waited
  // take that really runs answers later and must go through run_take_command directly.
  RouteOutcome call(std::string_view command, json::Value args) {
    std::optional<RouteOutcome> answer;
    run_take_command(command_ports(), command, std::move(args), [&](NativeAnswer a) { answer = std::move(a.outcome); });
    EXPECT_TRUE(answer) << command;
    return answer ? std::move(*answer) : std::unexpected(std::string("no answer"));
  }
};

// Takes one job from start to finish, then checks that a waited take and a job with bad arguments
// are recorded under the ids that follow.
TEST(TakeCommands, AJobRunsAloneAndIsPolledToItsEnd) {
  CommandRig rig;
  const auto started = rig.call("recording-run-take-start", pointer_take());
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, (json::Value{{"jobId", "take-77-1"}}));
  // The job started above is still in its lead-in, as no timer has fired, so both forms of a take
  // are refused as busy.
  EXPECT_EQ(rig.call("recording-run-take", pointer_take()).error(), dt::kTakeBusyText);
  EXPECT_EQ(rig.call("recording-run-take-start", pointer_take()).error(), dt::kTakeBusyText);
  EXPECT_EQ(rig.call("recording-run-take-status", json::Value::object()).error(), "jobId is required");
  EXPECT_EQ(rig.call("recording-run-take-status", {{"jobId", 1}}).error(), "jobId is required");
  EXPECT_EQ(rig.call("recording-run-take-status", {{"jobId", "take-77-0"}}).error(), dt::kTakeUnavailableText);
  // Polls every second keep it running to the end.
  auto next_poll = rig.time.now + 1s;
  // The hook plays the polling agent. Its requests run between timers on the same thread, and
  // without them the watchdog would cancel a job that outlasts its patience.
  rig.time.run(PaceClock::time_point::max(), [&] {
    if (rig.time.now < next_poll) return;
    // Advances from the planned time and not from the current one, so late timers do not stretch
    // the interval.
    next_poll += 1s;
    EXPECT_TRUE(rig.call("recording-run-take-status", {{"jobId", "take-77-1"}}));
  });
  const auto done = rig.call("recording-run-take-status", {{"jobId", "take-77-1"}});
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["phase"], "done") << done->dump();
  EXPECT_EQ((*done)["result"]["stepCount"], 2);
  // A finished job can no longer be cancelled, although its result can still be read.
  EXPECT_EQ(rig.call("recording-run-take-cancel", {{"jobId", "take-77-1"}}).error(), dt::kTakeNotRunningText);
  // A waited take counts, and a job's argument error is the job's own.
  std::optional<RouteOutcome> waited;
  // Called directly because the answer arrives while the clock runs, after the call has returned.
  run_take_command(rig.command_ports(), "recording-run-take", pointer_take(),
                   [&](NativeAnswer a) { waited = std::move(a.outcome); });
  rig.time.run();
  ASSERT_TRUE(waited && *waited);
  // A waited take uses up an id as well, here the second, and its stored result equals the one it
  // answered.
  EXPECT_EQ((*rig.call("recording-run-take-status", {{"jobId", "take-77-2"}}))["result"], **waited);
  // steps is a number instead of a list. The start still succeeds with the third id, and the error
  // appears in that job's status.
  EXPECT_EQ(*rig.call("recording-run-take-start", {{"steps", 3}}), (json::Value{{"jobId", "take-77-3"}}));
  rig.time.run();
  const auto failed = rig.call("recording-run-take-status", {{"jobId", "take-77-3"}});
  EXPECT_EQ((*failed)["phase"], "error");
  EXPECT_TRUE((*failed)["error"].get<std::string>().starts_with("invalid recording_run_take arguments: "));
}

// Nobody asks for the status here, so the watchdog must raise the cancel flag while the take is
// still in its long lead-in.
TEST(TakeCommands, AnUnpolledJobIsCancelledJustAfterFiveSeconds) {
  CommandRig rig;
  // A long take: 8 s of lead-in.
  ASSERT_TRUE(rig.call("recording-run-take-start", pointer_take({{"leadInMs", 8000}})));
  // Taken before the clock moves, so it is also the moment from which the job has gone without a
  // poll.
  const auto begun = rig.time.now;
  std::optional<PaceClock::time_point> cancelled_at;
  rig.time.run(PaceClock::time_point::max(), [&] {
    // Keeps just the first sighting of the flag; later timers find the time already set.
    if (!cancelled_at && dt::TAKE_CANCEL_REQUESTED) cancelled_at = rig.time.now;
  });
  ASSERT_TRUE(cancelled_at);
  EXPECT_GT(*cancelled_at - begun, 5s);
  EXPECT_LE(*cancelled_at - begun, 5s + 140ms);  // the watchdog's period and one wait slice
  // This first poll comes after the job has ended. It still finds the error, which shows that the
  // recording was stopped and saved despite the cancel.
  const auto status = rig.call("recording-run-take-status", {{"jobId", "take-77-1"}});
  EXPECT_EQ(*status, (json::Value{{"error", "The take was cancelled Recording stopped and saved at "
                                            "/lib/Take.framewell/recording/recording.mp4"},
                                  {"jobId", "take-77-1"},
                                  {"phase", "error"}}));
}

// A cancel without an id is accepted even when nothing runs, but it must not carry over to the
// take that begins afterwards.
TEST(TakeCommands, CancelWithoutAnIdStopsAWaitedTakeAndNotTheNext) {
  CommandRig rig;
  EXPECT_EQ(*rig.call("recording-run-take-cancel", json::Value::object()), (json::Value{{"cancelRequested", true}}));
  // An id that is not a string is treated as no id, so the request is accepted like the one above.
  EXPECT_EQ(*rig.call("recording-run-take-cancel", {{"jobId", 5}}), (json::Value{{"cancelRequested", true}}));
  // A proper id must match a running job, and none has begun yet.
  EXPECT_EQ(rig.call("recording-run-take-cancel", {{"jobId", "take-77-1"}}).error(), dt::kTakeNotRunningText);
  std::optional<RouteOutcome> waited;
  run_take_command(rig.command_ports(), "recording-run-take", pointer_take(),
                   [&](NativeAnswer a) { waited = std::move(a.outcome); });
  bool asked = false;
  rig.time.run(PaceClock::time_point::max(), [&] {
    // Sends the request once, at the first timer from 200 ms on, while the take is in its 700 ms
    // lead-in.
    if (asked || rig.time.ms() < 200) return;
    asked = true;
    EXPECT_TRUE(rig.call("recording-run-take-cancel", json::Value::object()));
  });
  ASSERT_TRUE(waited);
  // The message names a saved recording, so the take got past its start and was stopped by the
  // second cancel, not by the ones sent before it.
  EXPECT_TRUE(waited->error().starts_with("The take was cancelled Recording stopped and saved at "));
  // The id is still the first one: the cancels sent before the take used up no number.
  EXPECT_EQ(rig.call("recording-run-take-status", {{"jobId", "take-77-1"}})->at("phase"), "error");
}

}  // namespace
}  // namespace fw::agent_bridge
