// The input commands over scripted native calls on a virtual clock: the order and timing of every
// posted event and key sample, the clamps, the failures that win, the alert guard and the pid check,
// the click probe's focus frames. Then the key samples in a real session slot.
#include "agent_bridge/agent_input_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

#include "recording/session_state.h"

namespace fw::agent_bridge {
namespace {

using std::chrono::milliseconds;

// The scripted guard hands this sentence out, and the tests expect a stopped command to answer it
// word for word, with nothing wrapped around it.
constexpr const char* kAlert =
    "Stopped the take because the app opened an alert: Question. No further actions were sent. Inspect the app and "
    "re-plan before filming again.";

// Native calls, key samples and events, each logged as "<virtual ms> <what>".
class Harness {
 public:
  // The status of one native call by its description (without the time); 0 by default.
  std::function<std::int32_t(const std::string&)> fail = [](const std::string&) { return 0; };
  // Either this flag or `recording` is enough to make the commands in the guard test ask
  // `blocking_alert`; `alert` sets what that question answers.
  bool activity = false;
  bool recording = false;  // a tray recording status is shown
  bool alert = false;
  // The focused frames the probe reads, in order; none answers -103 (nothing focused).
  std::vector<std::optional<CaptureArea>> frames;
  // Expected lines start with the virtual time, so one comparison checks order and pacing
  // together. Predicates in `fail` see the same text without the time.
  std::vector<std::string> calls;    // native calls and alert checks
  std::vector<std::string> samples;  // key samples
  std::vector<std::string> events;   // emitted events
  // Unlike the other logs, these lines start with the button number and carry no time: "0 down
  // 100,200" is button 0, not 0 ms.
  std::vector<std::string> held;     // button tracking

  // Runs the command to its end; the answer text (compact JSON or the error) and its virtual ms.
  std::pair<std::string, std::int64_t> run(std::string_view command, const std::string& args_text) {
    // The callback writes to these locals by reference. That holds because the loop below drains
    // the timers before `run` returns, so no queued step outlives them.
    std::optional<std::pair<std::string, std::int64_t>> answer;
    int answers = 0;
    run_agent_input_command(command, ports(), *json::parse(args_text), [&](NativeAnswer result) {
      ++answers;
      answer.emplace(result.outcome ? json::write(*result.outcome) : result.outcome.error(), ms());
    });
    // Plays the pacer's timers one at a time until none is left. A task may queue further timers
    // while it runs, so the loop looks up the earliest one afresh each round.
    while (!timers_.empty()) {
      auto next = timers_.begin();
      // A deadline that has already passed must not turn the clock back, so the later of the two
      // times wins.
      now_ = std::max(now_, next->first);
      // The task is moved out and its entry erased before it runs, because running it can add
      // entries to the same map.
      auto task = std::move(next->second);
      timers_.erase(next);
      task();
    }
    // Catches both a command that ends without answering and one that answers twice; the
    // placeholder below only keeps the comparison readable in the first case.
    EXPECT_EQ(answers, 1) << command << " " << args_text;
    return answer.value_or(std::pair{std::string("<no answer>"), std::int64_t{-1}});
  }

  // Starts the command and answers whether it answered before any timer fired.
  bool answers_without_time(std::string_view command, const std::string& args_text, std::size_t& pending_timers) {
    // `answered` is captured by reference, so the queued timers have to be dropped before this
    // function returns; a later firing would write to a dead local.
    bool answered = false;
    run_agent_input_command(command, ports(), *json::parse(args_text), [&](NativeAnswer) { answered = true; });
    pending_timers = timers_.size();
    timers_.clear();  // the coroutine frame is left suspended: freed with the process
    return answered;
  }

 private:
  // The cast cuts fractions off, so a step due at 4983.97 ms is logged as 4983.
  std::int64_t ms() const { return std::chrono::duration_cast<milliseconds>(now_ - PaceClock::time_point()).count(); }
  // `fail` runs before the line is logged. It may change the harness as a side effect, such as
  // opening an alert, and if it throws, the call leaves no line.
  std::int32_t call(std::string what) {
    const std::int32_t status = fail(what);
    calls.push_back(fmt::format("{} {}", ms(), what));
    return status;
  }

  // Every port captures `this`, so the harness has to outlive the command it started.
  InputPorts ports() {
    InputPorts p;
    // The pid is left out of the description, so key expectations and `fail` predicates match on
    // code, flags and direction alone.
    p.post_key = [this](std::int32_t pid, std::uint16_t code, std::uint64_t flags, std::int32_t down) {
      return call(fmt::format("key {} {:#x} {}", code, flags, down ? "down" : "up"));
    };
    p.post_unicode = [this](std::int32_t pid, const std::uint16_t* units, std::uint32_t count) {
      std::string text = "unicode";
      // Each UTF-16 unit is written as four hex digits, so a character outside the basic plane
      // shows up as two units of a single call.
      for (std::uint32_t i = 0; i < count; ++i) text += fmt::format(" {:04x}", units[i]);
      return call(text);
    };
    p.post_mouse = [this](std::int32_t pid, std::int32_t button, std::int32_t down, std::int32_t clicks, double x,
                          double y) {
      return call(fmt::format("mouse {} {} {} {},{}", button, down ? "down" : "up", clicks, x, y));
    };
    // Eased positions are fractions; three decimals make them comparable as text.
    p.post_mouse_dragged = [this](std::int32_t pid, std::int32_t button, double x, double y) {
      return call(fmt::format("drag {} {:.3f},{:.3f}", button, x, y));
    };
    // A pid below 1 gets -25200 whatever `fail` says, which lets a test see that the command
    // passes such a pid on and reports the port's status.
    p.ax_press = [this](std::int32_t pid, double x, double y) {
      const std::int32_t status = call(fmt::format("ax {} {},{}", pid, x, y));
      return pid < 1 ? -25200 : status;
    };
    // Logged directly and not through `call`, so a `fail` predicate does not see alert checks.
    p.blocking_alert = [this](std::int32_t pid) -> std::optional<std::string> {
      calls.push_back(fmt::format("{} alert? {}", ms(), pid));
      if (alert) return std::string(kAlert);
      return std::nullopt;
    };
    p.activity_active = [this] { return activity; };
    p.recording_shown = [this] { return recording; };
    p.spawn_shadow_pointer = [this](std::vector<external_action::ShadowPath> paths, std::uint64_t generation,
                                    std::uint64_t start) {
      std::string text = fmt::format("{} shadow gen {} start {}", ms(), generation, start);
      for (const auto& path : paths) {
        text += fmt::format(" |{} {} {}", path.at_ms, path.duration_ms, path.drag_from_start ? "drag" : "move");
        for (const auto& point : path.points) text += fmt::format(" {},{}", point.x, point.y);
      }
      calls.push_back(text);
    };
    p.clear_shadow_pointer = [this] { calls.push_back(fmt::format("{} shadow clear", ms())); };
    // Each read uses up one entry of `frames`, including an empty entry, which stands for a read
    // that found nothing focused.
    p.focused_frame = [this](std::int32_t pid, double* rect) -> std::int32_t {
      calls.push_back(fmt::format("{} focus? {}", ms(), pid));
      if (frames.empty()) return -103;
      const std::optional<CaptureArea> frame = frames.front();
      frames.erase(frames.begin());
      if (!frame) return -103;
      rect[0] = frame->x, rect[1] = frame->y, rect[2] = frame->width, rect[3] = frame->height;
      return 0;
    };
    // Samples have their own list, so a sample and a native call at the same millisecond have no
    // visible order between them.
    p.record_key = [this](std::string_view type, std::uint16_t code, std::optional<std::string> text,
                          std::uint32_t modifiers) {
      samples.push_back(fmt::format("{} {} {} {} {}", ms(), type, code, text.value_or("<none>"), modifiers));
    };
    p.emit_to_all = [this](const std::string& event, json::Value payload) {
      events.push_back(fmt::format("{} {} {}", ms(), event, json::write(payload)));
    };
    p.track_button = [this](std::uint8_t button, bool down, double x, double y) {
      held.push_back(fmt::format("{} {} {},{}", button, down ? "down" : "up", x, y));
    };
    p.pacer.now = [this] { return now_; };
    // Only queues the task. It runs later from the loop in `run`, which keeps a wait from
    // completing inside the call that asked for it.
    p.pacer.run_at = [this](PaceClock::time_point at, std::function<void()> task) {
      timers_.emplace(at, std::move(task));
    };
    return p;
  }

  // Starts at the clock's epoch, so `ms()` counts from 0. It is not reset between runs: a second
  // command on the same harness starts at the time the first one ended.
  PaceClock::time_point now_{};
  // A multimap, because several tasks may share a deadline; entries with equal keys keep the order
  // in which they were added.
  std::multimap<PaceClock::time_point, std::function<void()>> timers_;
};

using Lines = std::vector<std::string>;

// Modifiers go down 8 ms apart, at 0 and 8, and the key follows at 16. It is held for the default
// 90 ms, until 106. The last modifier pressed is released in the same instant as the key, and the
// first one 8 ms later, at 114.
TEST(AgentPostKey, PressesModifiersThenTheKeyAndReleasesInReverse) {
  Harness h;
  const auto [answer, at] = h.run("agent-post-key", R"({"pid": 42, "chord": "Cmd+Shift+K"})");
  // The answer's modifiers are the sum of 8 for Cmd and 1 for Shift; the chord with Cmd alone
  // further down answers 8.
  EXPECT_EQ(answer, R"({"acknowledged":true,"keyCode":40,"modifiers":9})");
  // The flags grow as modifiers go down, 0x100000 and then 0x120000, but every release carries the
  // full chord's flags, even the last one.
  EXPECT_EQ(h.calls, (Lines{"0 key 55 0x100000 down", "8 key 56 0x120000 down", "16 key 40 0x120000 down",
                            "106 key 40 0x120000 up", "106 key 56 0x120000 up", "114 key 55 0x120000 up"}));
  // Only the chord's main key is sampled; pressing and releasing the modifiers leaves no sample.
  // The character keeps the case written in the chord.
  EXPECT_EQ(h.samples, (Lines{"16 keyDown 40 K 9", "106 keyUp 40 K 9"}));
  // The answer comes 8 ms after the last release at 114, so the wait that follows a modifier
  // applies there too.
  EXPECT_EQ(at, 122);
}

TEST(AgentPostKey, HoldsAreCapped) {
  // A hold of 5000 ms is cut to 2000, while 0 is accepted and puts down and up in the same
  // instant. In "a+b" the last key wins: only code 11 is posted, and `a` is not pressed at all.
  const std::tuple<const char*, const char*, Lines> cases[] = {
      {R"({"pid": 3, "chord": "a", "holdMs": 5000})", R"({"acknowledged":true,"keyCode":0,"modifiers":0})",
       {"0 key 0 0x0 down", "2000 key 0 0x0 up"}},
      {R"({"pid": 3, "chord": "a", "holdMs": 0})", R"({"acknowledged":true,"keyCode":0,"modifiers":0})",
       {"0 key 0 0x0 down", "0 key 0 0x0 up"}},
      {R"({"pid": 3, "chord": "a+b", "holdMs": 1999})", R"({"acknowledged":true,"keyCode":11,"modifiers":0})",
       {"0 key 11 0x0 down", "1999 key 11 0x0 up"}},
  };
  for (const auto& [args, answer, calls] : cases) {
    Harness h;
    EXPECT_EQ(h.run("agent-post-key", args).first, answer);
    EXPECT_EQ(h.calls, calls) << args;
  }
  // Without `holdMs` the key is held for 90 ms, and the sample carries the character of the key
  // that was really pressed.
  Harness named;
  named.run("agent-post-key", R"({"pid": 3, "chord": "a+b"})");
  EXPECT_EQ(named.samples, (Lines{"0 keyDown 11 b 0", "90 keyUp 11 b 0"}));
}

TEST(AgentPostKey, TheFirstFailureAnswersAndReleasesStillHappen) {
  struct Case {
    const char* failing;  // the call that fails with -104 (or -100 when marked)
    std::int32_t status;
    const char* answer;
    Lines calls;
    Lines samples;
  };
  // In the first row Shift does not go down, so the key is neither pressed nor sampled, and only
  // Cmd, which did go down, is released, at once. In the other two the key was attempted, so the
  // full hold, both samples and all releases still happen. Status -100 selects the permission
  // sentence; other statuses are quoted as numbers.
  const Case cases[] = {
      {"key 56 0x120000 down", -104, "PID keyDown failed with native status -104",
       {"0 key 55 0x100000 down", "8 key 56 0x120000 down", "8 key 55 0x120000 up"},
       {}},
      {"key 40 0x120000 down", -100, "PID keyDown lost Accessibility permission",
       {"0 key 55 0x100000 down", "8 key 56 0x120000 down", "16 key 40 0x120000 down", "106 key 40 0x120000 up",
        "106 key 56 0x120000 up", "114 key 55 0x120000 up"},
       {"16 keyDown 40 K 9", "106 keyUp 40 K 9"}},
      {"key 40 0x120000 up", -7, "PID keyUp failed with native status -7",
       {"0 key 55 0x100000 down", "8 key 56 0x120000 down", "16 key 40 0x120000 down", "106 key 40 0x120000 up",
        "106 key 56 0x120000 up", "114 key 55 0x120000 up"},
       {"16 keyDown 40 K 9", "106 keyUp 40 K 9"}},
  };
  for (const Case& c : cases) {
    Harness h;
    h.fail = [&](const std::string& what) { return what == c.failing ? c.status : 0; };
    EXPECT_EQ(h.run("agent-post-key", R"({"pid": 42, "chord": "Cmd+Shift+K"})").first, c.answer);
    EXPECT_EQ(h.calls, c.calls) << c.failing;
    EXPECT_EQ(h.samples, c.samples) << c.failing;
  }
  // Key down and key up both failing: the down answers. Failed releases never fail the command.
  Harness both;
  // The prefix matches both the press and the release of the key, with different statuses, so the
  // answer shows which of the two was kept.
  both.fail = [](const std::string& what) { return what.starts_with("key 40") ? (what.ends_with("down") ? -5 : -6) : 0; };
  EXPECT_EQ(both.run("agent-post-key", R"({"pid": 42, "chord": "cmd+k"})").first,
            "PID keyDown failed with native status -5");
  Harness releases;
  // With Cmd as the only modifier the full chord's flags are 0x100000, so this matches the release
  // of Cmd and nothing else.
  releases.fail = [](const std::string& what) { return what == "key 55 0x100000 up" ? -104 : 0; };
  EXPECT_EQ(releases.run("agent-post-key", R"({"pid": 42, "chord": "cmd+k"})").first,
            R"({"acknowledged":true,"keyCode":40,"modifiers":8})");
}

TEST(AgentPostKey, ChordErrorsAnswerBeforeAnythingIsPosted) {
  Harness h;
  EXPECT_EQ(h.run("agent-post-key", R"({"pid": 42, "chord": "cmd+shift"})").first,
            "no key named in chord 'cmd+shift'");
  // The message quotes the key in lower case although the chord spelled it "F5".
  EXPECT_EQ(h.run("agent-post-key", R"({"pid": 42, "chord": "F5"})").first, "unsupported key 'f5'");
  // Both refused chords ran on this harness, so the empty log covers the two of them.
  EXPECT_TRUE(h.calls.empty());
}

// Printable characters are posted as text and sampled with key code 0, down and up at the same
// time. Tab is a real key held for 12 ms. The 55 ms interval counts from the end of a character:
// tab ends at 67, so `b` comes at 122. No interval follows the last character.
TEST(AgentPostText, TypesCharactersKeysAndPauses) {
  Harness h;
  EXPECT_EQ(h.run("agent-post-text", R"({"pid": 9, "text": "a\tb"})"),
            (std::pair<std::string, std::int64_t>{R"({"acknowledged":true,"characters":3})", 122}));
  EXPECT_EQ(h.calls, (Lines{"0 alert? 9", "0 unicode 0061", "55 key 48 0x0 down", "67 key 48 0x0 up",
                            "122 unicode 0062"}));
  EXPECT_EQ(h.samples, (Lines{"0 keyDown 0 a 0", "0 keyUp 0 a 0", "55 keyDown 48 \u21E5 0", "67 keyUp 48 \u21E5 0",
                              "122 keyDown 0 b 0", "122 keyUp 0 b 0"}));
  Harness lines;
  // Line feed and carriage return each press key 36, so the pair gives two presses. The emoji is
  // one character posted in one call of two units.
  lines.run("agent-post-text", R"({"pid": 9, "text": "\n\r\u00e9\ud83d\ude00", "intervalMs": 10})");
  EXPECT_EQ(lines.calls, (Lines{"0 alert? 9", "0 key 36 0x0 down", "12 key 36 0x0 up", "22 key 36 0x0 down",
                                "34 key 36 0x0 up", "44 unicode 00e9", "54 unicode d83d de00"}));
  EXPECT_EQ(lines.samples[0], "0 keyDown 36 \u23CE 0");
  EXPECT_EQ(lines.samples[2], "22 keyDown 36 \u23CE 0");
  // Each character adds two samples, so index 6 is the key-down of the fourth character.
  EXPECT_EQ(lines.samples[6], "54 keyDown 0 \U0001F600 0");
}

// Length is counted in characters, not bytes or UTF-16 units: two emoji are two characters with
// one interval between them. The guard asks before characters 1, 5, 9 and so on, so 2000
// characters give 500 checks and five give 2. A text refused for its length is not checked at all.
TEST(AgentPostText, LengthsIntervalsAndTheGuardEveryFourthCharacter) {
  struct Case {
    std::string text;
    const char* interval;
    std::string answer;
    std::int64_t at;    // the answer's virtual ms
    std::size_t checks;  // alert checks
  };
  // "abcde" has four gaps, which shows the interval's limits: 0 ends at 40, so 10 ms is the least,
  // and 1000 ends at 2000, so 500 ms is the most. 137 lies between them and is used unchanged.
  const Case cases[] = {
      {std::string(2000, 'x'), "55", R"({"acknowledged":true,"characters":2000})", 1999 * 55, 500},
      {std::string(2001, 'x'), "55", "text must be 1 to 2000 characters", 0, 0},
      {"", "55", "text must be 1 to 2000 characters", 0, 0},
      {"\U0001F600\U0001F600", "55", R"({"acknowledged":true,"characters":2})", 55, 1},
      {"abcde", "0", R"({"acknowledged":true,"characters":5})", 40, 2},
      {"abcde", "1000", R"({"acknowledged":true,"characters":5})", 2000, 2},
      {"ab", "137", R"({"acknowledged":true,"characters":2})", 137, 1},
  };
  for (const Case& c : cases) {
    Harness h;
    const auto args = json::Value{{"pid", 9}, {"text", c.text}, {"intervalMs", std::stoi(c.interval)}};
    const auto [answer, at] = h.run("agent-post-text", json::write(args));
    EXPECT_EQ(answer, c.answer) << c.text.size();
    EXPECT_EQ(at, c.at) << c.text.size() << " " << c.interval;
    EXPECT_EQ(std::count_if(h.calls.begin(), h.calls.end(), [](const std::string& l) { return l.find("alert?") != std::string::npos; }),
              static_cast<std::ptrdiff_t>(c.checks));
  }
}

TEST(AgentPostText, AFailedPostingClosesItsSampleAndStops) {
  Harness h;
  // The second character is refused. Its key-up sample is still written, so the recording is not
  // left with an open key press, and `c` is not attempted.
  h.fail = [](const std::string& what) { return what == "unicode 0062" ? -104 : 0; };
  EXPECT_EQ(h.run("agent-post-text", R"({"pid": 9, "text": "abc"})").first,
            "PID unicode key failed with native status -104");
  EXPECT_EQ(h.samples, (Lines{"0 keyDown 0 a 0", "0 keyUp 0 a 0", "55 keyDown 0 b 0", "55 keyUp 0 b 0"}));
  EXPECT_EQ(h.calls.back(), "55 unicode 0062");
  Harness tab;
  // The same rule for a key-based character: the release at 12 ms is refused, the sample closes,
  // and `z` is not typed.
  tab.fail = [](const std::string& what) { return what == "key 48 0x0 up" ? -100 : 0; };
  EXPECT_EQ(tab.run("agent-post-text", R"({"pid": 9, "text": "\tz"})").first, "PID keyUp lost Accessibility permission");
  EXPECT_EQ(tab.samples, (Lines{"0 keyDown 48 \u21E5 0", "12 keyUp 48 \u21E5 0"}));
}

TEST(AgentPostText, AnAlertStopsTypingMidway) {
  Harness h;
  // The hook raises the alert while `d` is being posted at 165 ms. The next check is due before
  // the fifth character, at 220, so nothing more is typed after the dialog opens.
  h.fail = [&](const std::string& what) {
    if (what == "unicode 0064") h.alert = true;  // the dialog opens as the fourth character lands
    return 0;
  };
  EXPECT_EQ(h.run("agent-post-text", R"({"pid": 9, "text": "abcdefgh"})").first, kAlert);
  EXPECT_EQ(h.calls.back(), "220 alert? 9");
  EXPECT_EQ(h.samples.size(), 8u);  // a, b, c, d typed and closed
}

TEST(AgentDrag, SamplesEasedOnAbsoluteDeadlines) {
  struct Case {
    std::uint64_t duration;
    std::uint64_t samples;
    std::int64_t last;  // the last dragged event's virtual ms
    std::int64_t end;   // the button up's
  };
  // A duration of 50 ms runs as 80 and 10000 runs as 5000. Samples are the duration divided by 16,
  // rounded down: 80 gives 5, 5000 gives 312 and 400 gives 25. They are spread evenly over the
  // whole duration, so the last of 312 falls at 5000 × 311 / 312, logged as 4983.
  for (const Case& c : {Case{50, 5, 64, 80}, Case{10000, 312, 4983, 5000}, Case{400, 25, 384, 400}}) {
    Harness h;
    const auto args = json::Value{{"pid", 5},
                                  {"from", {{"x", 100}, {"y", 200}}},
                                  {"to", {{"x", 300.5}, {"y", 100}}},
                                  {"durationMs", c.duration}};
    EXPECT_EQ(h.run("agent-post-drag", json::write(args)).first,
              fmt::format(R"({{"acknowledged":true,"samples":{}}})", c.samples));
    // The two extra calls are the button down before the samples and the button up after them, so
    // index `samples` is the last dragged event.
    ASSERT_EQ(h.calls.size(), c.samples + 2);
    EXPECT_EQ(h.calls.front(), "0 mouse 0 down 1 100,200");
    EXPECT_EQ(h.calls.back(), fmt::format("{} mouse 0 up 1 300.5,100", c.end));
    // The last sample already sits on the destination, one step before the button is released
    // there.
    EXPECT_EQ(h.calls[c.samples], fmt::format("{} drag 0 300.500,100.000", c.last));
    EXPECT_EQ(h.held, (Lines{"0 down 100,200", "0 up 300.5,100"}));
  }
  // 400 ms: 25 samples 16 ms apart, eased by t²(3 − 2t).
  Harness h;
  // The duration defaults to 400 ms. Sample i uses t = i / 25 starting at 1, so the first event
  // has already moved: t = 0.04 gives 0.0016 × 2.92 = 0.004672, or 4.672 of 1000 points.
  h.run("agent-post-drag", R"({"pid": 5, "from": {"x": 0, "y": 0}, "to": {"x": 1000, "y": 0}})");
  EXPECT_EQ(h.calls[1], "0 drag 0 4.672,0.000");
  EXPECT_EQ(h.calls[2], "16 drag 0 18.176,0.000");
  // The thirteenth sample has t = 0.52: 0.2704 × 1.96 = 0.529984, just past halfway, and it is due
  // at 12 × 16 = 192 ms.
  EXPECT_EQ(h.calls[13], "192 drag 0 529.984,0.000");
  EXPECT_EQ(h.calls[25], "384 drag 0 1000.000,0.000");
}

TEST(AgentDrag, TheButtonUpFollowsAFailedDrag) {
  struct Case {
    const char* failing;
    const char* answer;
    std::size_t calls;
  };
  // Expected counts: a refused second sample leaves down, two drags and up, 4 calls; a refused
  // release comes after all 25 samples, 27 calls; a refused press ends the command at once, with
  // no button up because nothing is held.
  const Case cases[] = {
      {"drag 0 18.176,0.000", "PID mouseDragged failed with native status -104", 4},
      {"mouse 0 up 1 1000,0", "PID mouseUp failed with native status -104", 27},
      {"mouse 0 down 1 0,0", "PID mouseDown failed with native status -104", 1},
  };
  for (const Case& c : cases) {
    Harness h;
    h.fail = [&](const std::string& what) { return what == c.failing ? -104 : 0; };
    EXPECT_EQ(h.run("agent-post-drag", R"({"pid": 5, "from": {"x": 0, "y": 0}, "to": {"x": 1000, "y": 0}})").first,
              c.answer);
    EXPECT_EQ(h.calls.size(), c.calls) << c.failing;
  }
  Harness both;
  // Every drag and the release are refused. The drag's status is the one reported, and the release
  // goes to the destination straight away, without waiting out the remaining duration.
  both.fail = [](const std::string& what) { return what.starts_with("drag") || what.starts_with("mouse 0 up") ? -3 : 0; };
  EXPECT_EQ(both.run("agent-post-drag", R"({"pid": 5, "from": {"x": 0, "y": 0}, "to": {"x": 10, "y": 0}})").first,
            "PID mouseDragged failed with native status -3");
  EXPECT_EQ(both.calls.back(), "0 mouse 0 up 1 10,0");
}

// Counts below 1 become 1 and counts above 3 become 3. Each press lasts 60 ms with 90 ms before
// the next, so presses start at 0, 150 and 300. The click number rises with each press, which is
// how the receiver can tell a double or triple click from separate ones.
TEST(AgentClick, CountsAreClampedAndPaced) {
  const std::pair<const char*, Lines> cases[] = {
      {R"({"pid": 4, "x": 10, "y": 20, "clickCount": 0})", {"0 mouse 0 down 1 10,20", "60 mouse 0 up 1 10,20"}},
      {R"({"pid": 4, "x": 10, "y": 20, "clickCount": -3, "right": true})",
       {"0 mouse 1 down 1 10,20", "60 mouse 1 up 1 10,20"}},
      {R"({"pid": 4, "x": 10, "y": 20, "clickCount": 7})",
       {"0 mouse 0 down 1 10,20", "60 mouse 0 up 1 10,20", "150 mouse 0 down 2 10,20", "210 mouse 0 up 2 10,20",
        "300 mouse 0 down 3 10,20", "360 mouse 0 up 3 10,20"}},
  };
  for (const auto& [args, calls] : cases) {
    Harness h;
    const auto [answer, at] = h.run("agent-post-click", args);
    EXPECT_EQ(answer, fmt::format(R"({{"acknowledged":true,"clickCount":{}}})", calls.size() / 2));
    EXPECT_EQ(h.calls, calls) << args;
    // `stoi` reads the leading time of the last line and stops at the space: the answer comes with
    // the final release, with no wait after it.
    EXPECT_EQ(at, std::stoi(calls.back()));
  }
  Harness failing;
  // The second press is refused, so the third click is dropped. The tracker hears of the first
  // click alone, since a refused press leaves no button held.
  failing.fail = [](const std::string& what) { return what == "mouse 0 down 2 1,1" ? -104 : 0; };
  EXPECT_EQ(failing.run("agent-post-click", R"({"pid": 4, "x": 1, "y": 1, "clickCount": 3})").first,
            "PID mouseDown failed with native status -104");
  EXPECT_EQ(failing.calls.size(), 3u);
  EXPECT_EQ(failing.held, (Lines{"0 down 1,1", "0 up 1,1"}));
}

TEST(AgentInput, TheGuardAndThePidCheck) {
  struct Case {
    const char* command;
    const char* args;
    const char* without_activity;  // the answer while an alert is open and no activity is in progress
  };
  // Typing is the one command here that asks about alerts even when no activity or recording is
  // on; the other four go ahead in that case.
  const Case cases[] = {
      {"agent-post-key", R"({"pid": 7, "chord": "a"})", R"({"acknowledged":true,"keyCode":0,"modifiers":0})"},
      {"agent-post-text", R"({"pid": 7, "text": "a"})", kAlert},
      {"agent-post-drag", R"({"pid": 7, "from": [0, 0], "to": [1, 1]})", R"({"acknowledged":true,"samples":25})"},
      {"agent-post-click", R"({"pid": 7, "x": 1, "y": 1})", R"({"acknowledged":true,"clickCount":1})"},
      {"agent-ax-press", R"({"pid": 7, "x": 1, "y": 1})", R"({"acknowledged":true})"},
  };
  for (const Case& c : cases) {
    Harness idle;
    idle.alert = true;
    EXPECT_EQ(idle.run(c.command, c.args).first, c.without_activity) << c.command;
    // Either an agent activity or a shown recording status runs the guard.
    for (const bool by_activity : {true, false}) {
      Harness busy;
      busy.alert = true;
      (by_activity ? busy.activity : busy.recording) = true;
      EXPECT_EQ(busy.run(c.command, c.args).first, kAlert) << c.command << " " << by_activity;
      // The check is the only logged call, so the command stopped before it posted anything.
      EXPECT_EQ(busy.calls, Lines{"0 alert? 7"}) << c.command;
    }
    // No alert, an activity: the guard is asked and the command goes on.
    Harness clear;
    clear.activity = true;
    EXPECT_NE(clear.run(c.command, c.args).first, kAlert);
    EXPECT_EQ(clear.calls.front(), "0 alert? 7") << c.command;
  }
  for (const Case& c : cases) {
    // The Accessibility press does not refuse the pid itself; it hands pid 0 to the port, as the
    // checks after this loop show.
    if (c.command == std::string_view("agent-ax-press")) continue;
    Harness h;
    h.activity = true;
    const std::string command = c.command;
    const std::string args = std::regex_replace(c.args, std::regex("\"pid\": 7"), "\"pid\": 0");
    EXPECT_EQ(h.run(command, args).first, "pid must name a running process") << command;
    EXPECT_EQ(h.calls, Lines{"0 alert? 0"}) << command;  // the guard comes before the pid
  }
  Harness press;
  EXPECT_EQ(press.run("agent-ax-press", R"({"pid": 0, "x": 1, "y": 1})").first, "AX press failed with native status -25200");
  Harness untrusted;
  // Each step names itself in the permission sentence, so the same status reads differently for
  // the press and for the click.
  untrusted.fail = [](const std::string&) { return -100; };
  EXPECT_EQ(untrusted.run("agent-ax-press", R"({"pid": 3, "x": 1, "y": 1})").first, "AX press lost Accessibility permission");
  EXPECT_EQ(untrusted.run("agent-post-click", R"({"pid": 3, "x": 1, "y": 1})").first,
            "PID mouseDown lost Accessibility permission");
}

TEST(AgentClickProbe, RegisteredOnlyOnASmallFrameHoldingThePoint) {
  // The frame at 100,100 sized 80 by 30 reaches 180,130, which still counts, while 180.5 does not.
  // Sizes must be above 0 and strictly below 400: 399.9 passes and 400 fails. The zero-width frame
  // is refused although x = 100 lies on its edge.
  const struct {
    std::optional<CaptureArea> frame;
    double x, y;
    bool registered;
  } cases[] = {
      {CaptureArea{100, 100, 80, 30}, 140, 115, true},
      {CaptureArea{100, 100, 80, 30}, 100, 100, true},   // top-left edge
      {CaptureArea{100, 100, 80, 30}, 180, 130, true},   // bottom-right edge
      {CaptureArea{100, 100, 80, 30}, 180.5, 115, false},
      {CaptureArea{100, 100, 80, 30}, 140, 99.5, false},
      {CaptureArea{100, 100, 500, 30}, 140, 115, false},  // a 500-point-wide button
      {CaptureArea{100, 100, 80, 400}, 140, 115, false},
      {CaptureArea{100, 100, 399.9, 399.9}, 140, 115, true},
      {CaptureArea{100, 100, 0, 30}, 100, 115, false},
      {std::nullopt, 140, 115, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(click_probe_registered(c.frame, c.x, c.y), c.registered)
        << (c.frame ? describe(*c.frame) : "none") << " at " << c.x << "," << c.y;
  }
}

// Focus is read right before the press and again 250 ms after the release at 60, hence 310. The
// second read alone decides `registered`; the first is only reported.
TEST(AgentClickProbe, ClicksBetweenTwoFocusReadsWithoutTheAlertGuard) {
  Harness h;
  h.activity = true;
  h.alert = true;  // never asked
  h.frames = {std::nullopt, CaptureArea{10, 20, 100, 24}};
  EXPECT_EQ(h.run("agent-click-probe", R"({"pid": 7, "x": 60, "y": 30})"),
            (std::pair<std::string, std::int64_t>{
                R"({"focusAfter":{"height":24.0,"width":100.0,"x":10.0,"y":20.0},"focusBefore":null,"registered":true})",
                310}));
  EXPECT_EQ(h.calls, (Lines{"0 focus? 7", "0 mouse 0 down 1 60,30", "60 mouse 0 up 1 60,30", "310 focus? 7"}));
  EXPECT_EQ(h.held, (Lines{"0 down 60,30", "0 up 60,30"}));

  Harness wide;
  // This frame holds the point but is 500 points wide, so it does not count as registered. The
  // arguments are also given as a positional array here.
  wide.frames = {CaptureArea{0, 0, 500, 30}, CaptureArea{0, 0, 500, 30}};
  EXPECT_EQ(wide.run("agent-click-probe", R"([7, 60, 10])").first,
            R"({"focusAfter":{"height":30.0,"width":500.0,"x":0.0,"y":0.0},)"
            R"("focusBefore":{"height":30.0,"width":500.0,"x":0.0,"y":0.0},"registered":false})");

  Harness lost;
  lost.fail = [](const std::string& what) { return what.starts_with("mouse 0 up") ? -100 : 0; };
  EXPECT_EQ(lost.run("agent-click-probe", R"({"pid": 7, "x": 1, "y": 1})").first, "PID mouseUp lost Accessibility permission");
  Harness refused;
  EXPECT_EQ(refused.run("agent-click-probe", R"({"pid": 0, "x": 1, "y": 1})").first, "pid must name a running process");
  // The pid is checked before the first focus read, so a refused probe leaves no call behind.
  EXPECT_TRUE(refused.calls.empty());
}

TEST(AgentShadowPointer, StartsAPlaybackPerCommandAndAClearSupersedesIt) {
  using external_action::SHADOW_POINTER_GENERATION;
  Harness h;
  // The counter is global to the process and other code may have moved it, so the test compares
  // against this starting value instead of fixed numbers.
  const std::uint64_t before = SHADOW_POINTER_GENERATION.load();
  // A refused record starts nothing and moves no counter.
  EXPECT_EQ(h.run("agent-shadow-pointer", R"({"startEpochMs": 5, "origin": [1, 2]})").first,
            "invalid shadow pointer arguments: missing field `gestures`");
  EXPECT_EQ(SHADOW_POINTER_GENERATION.load(), before);
  EXPECT_TRUE(h.calls.empty());

  // The origin is added to every point, so 0,0 becomes 100,200 and 10,5 becomes 110,205. A gesture
  // without points still yields a path, keeping one path per gesture.
  EXPECT_EQ(h.run("agent-shadow-pointer",
                  R"({"startEpochMs": 5, "origin": {"x": 100, "y": 200}, "gestures": [)"
                  R"({"id": "a", "atMs": 0, "points": [[0, 0], [10, 5]], "durationMs": 300, "dragFromStart": true},)"
                  R"({"id": "b", "atMs": 400, "points": [], "durationMs": 0, "easing": "linear"}]})"),
            (std::pair<std::string, std::int64_t>{R"({"acknowledged":true,"gestures":2})", 0}));
  EXPECT_EQ(h.run("agent-shadow-pointer-clear", "null").first, R"({"acknowledged":true})");
  // The playback took one generation and the clear took another, so a playback started under the
  // first no longer holds the newest.
  EXPECT_EQ(SHADOW_POINTER_GENERATION.load(), before + 2);
  EXPECT_EQ(h.calls, (Lines{fmt::format("0 shadow gen {} start 5 |0 300 drag 100,200 110,205 |400 0 move", before + 1),
                            "0 shadow clear"}));
}

TEST(AgentKey, RecordsAndAnnouncesWithoutPosting) {
  Harness h;
  // An open alert during an activity would stop the posting commands; this one neither asks about
  // it nor posts anything.
  h.alert = true;
  h.activity = true;
  EXPECT_EQ(h.run("agent-key", R"({"keyCode": 36, "keyChar": "\u21a9", "modifiers": 256, "holdMs": 150})"),
            (std::pair<std::string, std::int64_t>{R"({"acknowledged":true,"keyCode":36})", 150}));
  EXPECT_TRUE(h.calls.empty());
  EXPECT_EQ(h.samples, (Lines{"0 keyDown 36 \u21a9 256", "150 keyUp 36 \u21a9 256"}));
  EXPECT_EQ(h.events, (Lines{R"(0 agent-key {"keyChar":"↩","keyCode":36,"modifiers":256,"phase":"down"})",
                             R"(150 agent-key {"keyChar":"↩","keyCode":36,"modifiers":256,"phase":"up"})"}));
  Harness bare;
  // The hold has the same 2000 ms cap as a posted chord. A missing character becomes null in the
  // event and stays absent in the sample.
  EXPECT_EQ(bare.run("agent-key", R"({"keyCode": 7, "holdMs": 99999})").second, 2000);
  EXPECT_EQ(bare.samples, (Lines{"0 keyDown 7 <none> 0", "2000 keyUp 7 <none> 0"}));
  EXPECT_EQ(bare.events.front(), R"(0 agent-key {"keyChar":null,"keyCode":7,"modifiers":0,"phase":"down"})");
  EXPECT_EQ(bare.run("agent-key", R"({"keyChar": "a"})").first, "invalid key arguments: missing field `keyCode`");
}

TEST(AgentInput, WaitsHoldNoThread) {
  const std::pair<const char*, const char*> cases[] = {
      {"agent-key", R"({"keyCode": 1})"},
      {"agent-post-key", R"({"pid": 2, "chord": "cmd+a"})"},
      {"agent-post-text", R"({"pid": 2, "text": "ab"})"},
      {"agent-post-drag", R"({"pid": 2, "from": [0, 0], "to": [1, 1]})"},
      {"agent-post-click", R"({"pid": 2, "x": 1, "y": 1})"},
  };
  for (const auto& [command, args] : cases) {
    Harness h;
    std::size_t pending = 0;
    EXPECT_FALSE(h.answers_without_time(command, args, pending)) << command;
    // Exactly one timer is queued when the call returns: the command waits for one deadline at a
    // time and queues the next after resuming.
    EXPECT_EQ(pending, 1u) << command;
  }
}

// A port that throws ends the command with an answer, on whichever step it threw.
TEST(AgentInput, AThrowingPortStillAnswersOnce) {
  // Key code 0 is `a`. The first case throws before any wait, inside the call that starts the
  // command; the second throws after the 90 ms hold, inside a timer task. Both have to end in one
  // answer.
  for (const char* failing : {"key 0 0x0 down", "key 0 0x0 up"}) {
    Harness h;
    h.fail = [&](const std::string& what) -> std::int32_t {
      if (what == failing) throw std::runtime_error("display gone");
      return 0;
    };
    EXPECT_EQ(h.run("agent-post-key", R"({"pid": 2, "chord": "a"})").first, "agent command failed: display gone");
  }
}

TEST(AgentKeySamples, AppendToTheRunningRecordingOnly) {
  auto slot = recording::session_slot();
  (void)slot->take();
  record_agent_key_event("keyDown", 1, "s", 0);  // no recording: nothing, no failure
  recording::ActiveRecording take;
  // Backdates the start by 1.5 seconds, so that a sample stamped now must read at least 1500 ms.
  const std::int64_t now_ns = recording::MonotonicInstant::now().total_ns() - 1'500'000'000;
  take.started_at = {now_ns / 1'000'000'000, now_ns % 1'000'000'000};
  slot->store(std::move(take));
  record_agent_key_event("keyDown", 40, "K", 9);
  record_agent_key_event("keyUp", 40, std::nullopt, 9);
  // Taking the recording out also empties the slot for the second half of the test.
  auto stored = slot->take();
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->key_events.size(), 2u);
  EXPECT_EQ(stored->key_events[0].event_type, "keyDown");
  EXPECT_EQ(stored->key_events[0].key_char, std::optional<std::string>("K"));
  EXPECT_EQ(stored->key_events[1].key_char, std::nullopt);
  EXPECT_EQ(stored->key_events[1].modifiers, 9u);
  EXPECT_GE(stored->key_events[0].timestamp, 1500u);
  EXPECT_LE(stored->key_events[0].timestamp, stored->key_events[1].timestamp);
  // A clock that reads earlier than the start stamps 0.
  recording::ActiveRecording future;
  // The start lies an hour ahead, so the elapsed time would be negative, which an unsigned
  // timestamp cannot hold.
  future.started_at = {recording::MonotonicInstant::now().seconds + 3600, 0};
  slot->store(std::move(future));
  record_agent_key_event("keyDown", 0, "a", 0);
  // `at` throws if no sample was added, so this also shows that the event is kept and not dropped.
  EXPECT_EQ(slot->take()->key_events.at(0).timestamp, 0u);
}

}  // namespace
}  // namespace fw::agent_bridge
