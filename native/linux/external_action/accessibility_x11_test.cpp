// The Accessibility operations against a real GTK 3 application: fw_gtk_controls (built beside the
// tests) reports its widgets' root rectangles and logs every click, so each case checks what the
// application really did. Needs the rig's X server and the accessibility bus of its D-Bus session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framewell_external_action.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr auto kPatience = std::chrono::seconds(20);  // a bound for a loaded machine, not a timing check

// Goes up twice from the running test binary: /b/tests/t gives /b, the directory in which
// fw_gtk_controls is looked up.
std::filesystem::path build_dir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// A rectangle in root coordinates. The centre is what the tests aim at: x 10 with width 40 gives
// cx 30.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double cx() const { return x + width / 2; }
  double cy() const { return y + height / 2; }
};

// Expects the order x, y, width, height, as the application's events carry it.
Rect rect_of(const json& array) { return {array[0], array[1], array[2], array[3]}; }

// Copies the text and frees the original at once, so no test has to release what the library
// returned. Null becomes an empty optional.
std::optional<std::string> take(char* text) {
  if (text == nullptr) return std::nullopt;
  std::string out = text;
  framewell_external_action_free_string(text);
  return out;
}

// Polls `condition` until it holds or the patience is spent.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look after the deadline, since the condition may have come true during the final
  // sleep.
  return condition();
}

// One fw_gtk_controls client: commands to its stdin, its JSON lines read as they come.
class GtkControls {
 public:
  GtkControls() {
    // `out` carries the child's stdout to the test, `in` carries commands to its stdin.
    // Close-on-exec drops the four original descriptors in the child, while the copies made by
    // `dup2` do not inherit the flag and survive the exec.
    int out[2], in[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(in[0], 0);
      const std::string path = (build_dir() / "fw_gtk_controls").string();
      ::execl(path.c_str(), path.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    // The child's ends are closed above so that its exit shows as end of file here. If the exec
    // fails, the child leaves with 127, the read returns 0 and `main` stays null instead of
    // waiting out the patience.
    out_ = out[0];
    in_ = in[1];
    main = wait_event(
        [](const json& e) { return e.value("event", "") == "ready" && e.value("window", "") == "Controls"; });
  }
  // Waits for the child after the signal so that no zombie is left. This blocks for as long as the
  // child cannot act on SIGTERM, so a test that stops the process must resume it first.
  ~GtkControls() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
    ::close(in_);
  }
  std::int32_t pid() const { return pid_; }

  // The newline ends the command for the reader on the other side. The ASSERT returns from the
  // function on failure, so this has to stay void.
  void send(const std::string& command) { ASSERT_GT(::write(in_, (command + "\n").data(), command.size() + 1), 0); }

  // Looks the widget up in the given window's ready event; `at` throws when the name is missing,
  // which fails the test. The shorter overload below uses the main window.
  Rect widget(const json& ready, const std::string& name) const { return rect_of(ready.at("widgets").at(name)); }
  Rect widget(const std::string& name) const { return widget(main, name); }

  // Waits (bounded) for a logged event matching `match`; null when none came.
  json wait_event(const std::function<bool(const json&)>& match) {
    // One deadline for the whole wait, so a stream of unrelated events cannot extend it.
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
      // Handles buffered lines before polling, because one read may bring several events and
      // `poll` would not report those already taken. Events that don't match are dropped for good,
      // so tests wait for events in the order in which they occur.
      for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        // Skips whatever else the process prints to stdout; only lines that open a JSON object are
        // parsed.
        if (line.empty() || line[0] != '{') continue;
        json event = json::parse(line);
        if (match(event)) return event;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return json();
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return json();
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      // Zero is end of file: the application has exited and no further event can come.
      if (n <= 0) return json();
      // A chunk may end in the middle of a line; the rest stays in `buffer_` until its newline
      // arrives.
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  json wait_click(const std::string& label) {
    return wait_event(
        [&](const json& e) { return e.value("event", "") == "clicked" && e.value("label", "") == label; });
  }
  // Every click logged so far (reads what is there without waiting).
  std::vector<std::string> clicks_now() {
    // Takes the events it reads, and those that `wait_click` consumed earlier are gone too. An
    // empty answer after the expected clicks were awaited therefore means that no extra click has
    // been logged.
    std::vector<std::string> out;
    pollfd p{out_, POLLIN, 0};
    // A zero time-out only asks whether data is there. After the child exits, `poll` keeps
    // reporting the hang-up, so the break on an empty read is what ends the loop.
    while (::poll(&p, 1, 0) > 0) {
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
      const std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (line.empty() || line[0] != '{') continue;
      json event = json::parse(line);
      if (event.value("event", "") == "clicked") out.push_back(event.value("label", ""));
    }
    return out;
  }

  std::optional<std::string> controls(const Rect& r) {
    return take(framewell_external_action_copy_window_controls(pid_, r.x, r.y, r.width, r.height));
  }

  // The ready event of the "Controls" window, holding its frame and widget rectangles; null when
  // it never came. Check it before calling `widget`.
  json main;

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  int in_ = -1;
  std::string buffer_;
};

class Accessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
    // Asked first, so that a missing bus fails with its own message rather than as a string of
    // wrong statuses.
    ASSERT_EQ(framewell_external_action_is_trusted(), 1) << "the rig's accessibility bus does not answer";
    ASSERT_FALSE(app.main.is_null()) << "fw_gtk_controls did not get ready";
    // The application's tree reaches the registry a little after its window is mapped.
    ASSERT_TRUE(eventually([&] {
      // "Name field" is the last control in the expected list, so once it shows up the ones before
      // it should be there as well.
      auto list = app.controls(rect_of(app.main.at("frame")));
      return list && list->find("Name field") != std::string::npos;
    })) << "the controls never appeared on the accessibility bus";
  }
  // Built anew for each test with the fixture, before `SetUp` runs, so focus, open windows and
  // logged clicks don't carry over.
  GtkControls app;
};

TEST_F(Accessibility, PressByPointAndByName) {
  const Rect press = app.widget("Press me");
  EXPECT_EQ(framewell_external_action_ax_press(app.pid(), press.cx(), press.cy()), 0);
  // A status of 0 only says that the call was accepted; the application's own log shows that the
  // button was really clicked.
  EXPECT_FALSE(app.wait_click("Press me").is_null());

  const Rect medium = app.widget("Medium");
  const std::string name = "AXPress";
  EXPECT_EQ(framewell_external_action_ax_perform(app.pid(), name.data(), name.size(), medium.cx(), medium.cy()), 0);
  EXPECT_FALSE(app.wait_click("Medium").is_null());

  const Rect label = app.widget("Status label");
  const std::string click = "click";  // reported as AXPress, so not a name of its own
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t status;
  };
  // None of these calls may press anything. Their statuses differ by how far the lookup gets: no
  // application element, no window at the point, an element without a press, or an action name
  // that is not offered.
  const Case cases[] = {
      {"the toolkit's own action name",
       [&] {
         return framewell_external_action_ax_perform(app.pid(), click.data(), click.size(), medium.cx(), medium.cy());
       },
       -120},
      {"a label has no press", [&] { return framewell_external_action_ax_press(app.pid(), label.cx(), label.cy()); },
       -25206},
      {"no window of the pid there", [&] { return framewell_external_action_ax_press(app.pid(), 1900, 1060); }, -25212},
      {"a process without an application element",
       [&] { return framewell_external_action_ax_press(::getpid(), press.cx(), press.cy()); }, -25200},
      {"pid 0", [&] { return framewell_external_action_ax_press(0, press.cx(), press.cy()); }, -25200},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.status) << c.what;
  // The two successful presses were consumed by `wait_click` above, so anything left would come
  // from the failing cases.
  EXPECT_EQ(app.clicks_now(), std::vector<std::string>{}) << "nothing else was pressed";
}

TEST_F(Accessibility, ExactOptionPressesOnlyTheExactText) {
  const Rect medium = app.widget("Medium");
  const Rect press = app.widget("Press me");
  // Differs from the label only in case, which is enough to be refused.
  const std::string lower = "medium";
  EXPECT_EQ(
      framewell_external_action_ax_press_exact_option(app.pid(), lower.data(), lower.size(), medium.cx(), medium.cy()),
      -110);
  const std::string exact = "Medium";
  EXPECT_EQ(
      framewell_external_action_ax_press_exact_option(app.pid(), exact.data(), exact.size(), medium.cx(), medium.cy()),
      0);
  EXPECT_FALSE(app.wait_click("Medium").is_null());
  // The localized role name of a GTK button.
  const std::string role = "push button";
  EXPECT_EQ(
      framewell_external_action_ax_press_exact_option(app.pid(), role.data(), role.size(), press.cx(), press.cy()), 0);
  // The button was found by its role name, so the click is still logged under its label.
  EXPECT_FALSE(app.wait_click("Press me").is_null());
  EXPECT_EQ(app.clicks_now(), std::vector<std::string>{});
}

TEST_F(Accessibility, FocusAndTheFocusedFrame) {
  const Rect entry = app.widget("Name field");
  EXPECT_EQ(framewell_external_action_ax_focus(app.pid(), entry.cx(), entry.cy()), 0);
  EXPECT_FALSE(app.wait_event([](const json& e) { return e.value("event", "") == "focus"; }).is_null());
  double rect[4] = {0, 0, 0, 0};
  // The focus change reaches the accessibility tree after the application has logged it, and
  // another widget's frame may be reported until then. Matching y waits for the right widget; the
  // line after compares all four numbers.
  ASSERT_TRUE(eventually(
      [&] { return framewell_external_action_ax_focused_frame(app.pid(), rect) == 0 && rect[1] == entry.y; }));
  EXPECT_EQ((std::vector<double>(rect, rect + 4)), (std::vector<double>{entry.x, entry.y, entry.width, entry.height}));
  // A null rectangle and a process without a focused element have separate statuses.
  EXPECT_EQ(framewell_external_action_ax_focused_frame(app.pid(), nullptr), -101);
  EXPECT_EQ(framewell_external_action_ax_focused_frame(::getpid(), rect), -102);
}

TEST_F(Accessibility, TheControlListAgainstTheWindowsBounds) {
  const Rect frame = rect_of(app.main.at("frame"));
  auto text = app.controls(frame);
  ASSERT_TRUE(text);
  const json list = json::parse(*text);
  // In the order in which the list reports them. The application's 250-letter label is expected
  // cut to 200 characters, and the tab is a real tab character once parsed.
  const std::vector<std::string> expected = {"Press me",  "Medium",      "Disabled",  std::string(200, 'L'),
                                             "Tab\there", "Open dialog", "Name field"};
  ASSERT_EQ(list.size(), expected.size()) << *text;
  const std::string long_name(250, 'L');
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(list[i]["label"], expected[i]);
    // Only the last entry, "Name field", is a text field.
    EXPECT_EQ(list[i]["role"], i + 1 == list.size() ? "AXTextField" : "AXButton");
    EXPECT_EQ(list[i]["enabled"], expected[i] != "Disabled");
    // The disabled button and the text field are expected to list the press action as well.
    EXPECT_EQ(list[i]["accessibilityActions"], json::array({"AXPress"}));
    // Widgets are keyed by their full labels, so the shortened one is mapped back to its 250
    // letters before the lookup.
    const Rect w = app.widget(expected[i].size() == 200 ? long_name : expected[i]);
    EXPECT_EQ((std::vector<double>{list[i]["x"], list[i]["y"], list[i]["width"], list[i]["height"]}),
              (std::vector<double>{w.x, w.y, w.width, w.height}));
  }
  // Checked on the raw text, because the parser turns either spelling of an escaped tab into the
  // same character. The same holds for the number format in the next check, where 93.0 and 93
  // parse as equal.
  EXPECT_NE(text->find(R"("label":"Tab\u0009here")"), std::string::npos);
  EXPECT_NE(text->find(R"(,"x":93.0,)"), std::string::npos) << "one digit after the point";

  // Only the controls whose centres lie in the rectangle: the top two buttons.
  const Rect medium = app.widget("Medium");
  // The lower edge lies one pixel below the centre of "Medium". With the frame at y 100 and that
  // centre at 180, the height is 81 and the edge is at 181, so "Medium" counts although its lower
  // half is outside.
  auto top = app.controls({frame.x, frame.y, frame.width, medium.cy() + 1 - frame.y});
  ASSERT_TRUE(top);
  EXPECT_EQ(json::parse(*top).size(), 2u) << *top;

  // A window of 100 buttons lists the first 80.
  app.send("many");
  const json many = app.wait_event([](const json& e) { return e.value("window", "") == "Many buttons"; });
  ASSERT_FALSE(many.is_null());
  json buttons;
  // The new window's controls reach the bus over time, so the list may be short at first. The last
  // one read is kept for the checks below and for the failure text.
  ASSERT_TRUE(eventually([&] {
    auto listed = app.controls(rect_of(many.at("frame")));
    if (!listed) return false;
    buttons = json::parse(*listed);
    return buttons.size() == 80;
  })) << buttons.dump();
  EXPECT_EQ(buttons[0]["label"], "Button 1");
  // The last entry being "Button 80" shows that the limit keeps the first buttons in order, not
  // just any 80 of them.
  EXPECT_EQ(buttons[79]["label"], "Button 80");
  const Rect first = app.widget(many, "Button 1");
  EXPECT_EQ(buttons[0]["x"], first.x);
}

TEST_F(Accessibility, TheMessageDialogIsAnOpenAlert) {
  // Without a dialog there must be no alert, otherwise the wait below would prove nothing.
  EXPECT_EQ(take(framewell_external_action_copy_blocking_alert(app.pid())), std::nullopt);
  app.send("dialog");
  const json dialog = app.wait_event([](const json& e) { return e.value("window", "") == "Question"; });
  ASSERT_FALSE(dialog.is_null());
  std::optional<std::string> description;
  ASSERT_TRUE(eventually([&] {
    description = take(framewell_external_action_copy_blocking_alert(app.pid()));
    return description.has_value();
  }));
  // The dialog's two texts come back as one, joined by a space.
  EXPECT_EQ(*description, "Delete the file? This cannot be undone.");

  // Pressing its OK button closes it, and the guard lets input go on.
  const Rect ok = app.widget(dialog, "OK");
  EXPECT_EQ(framewell_external_action_ax_press(app.pid(), ok.cx(), ok.cy()), 0);
  EXPECT_FALSE(app.wait_event([](const json& e) { return e.value("event", "") == "dialog-closed"; }).is_null());
  // The alert can outlast the logged close for a moment in the accessibility tree, hence the
  // polling.
  EXPECT_TRUE(eventually([&] { return !take(framewell_external_action_copy_blocking_alert(app.pid())); }));
}

TEST_F(Accessibility, UntrustedAnswers) {
  const Rect press = app.widget("Press me");
  const std::string name = "AXPress";
  double rect[4];
  ::setenv("FRAMEWELL_DENY_PERMISSIONS", "accessibility", 1);
  // The same point is pressed successfully in another test, so the status comes from the denied
  // permission and not from the lookup. EXPECT keeps the test running after a failure, so the
  // variable is unset again at the end.
  EXPECT_EQ(framewell_external_action_ax_press(app.pid(), press.cx(), press.cy()), -100);
  EXPECT_EQ(framewell_external_action_ax_focus(app.pid(), press.cx(), press.cy()), -100);
  EXPECT_EQ(framewell_external_action_ax_perform(app.pid(), name.data(), name.size(), press.cx(), press.cy()), -100);
  EXPECT_EQ(
      framewell_external_action_ax_press_exact_option(app.pid(), name.data(), name.size(), press.cx(), press.cy()),
      -100);
  EXPECT_EQ(framewell_external_action_ax_focused_frame(app.pid(), rect), -100);
  // The operations that return text have no status to give, so a denial shows as null.
  EXPECT_EQ(app.controls(rect_of(app.main.at("frame"))), std::nullopt);
  EXPECT_EQ(take(framewell_external_action_copy_blocking_alert(app.pid())), std::nullopt);
  ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
  EXPECT_EQ(app.clicks_now(), std::vector<std::string>{});
}

TEST_F(Accessibility, AStoppedApplicationAnswersWithinItsTimeOuts) {
  const Rect press = app.widget("Press me");
  const Rect frame = rect_of(app.main.at("frame"));
  ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
  // Resumes the application on every way out, including a failed ASSERT. As a local of the test it
  // is destroyed before the fixture's `app`, whose destructor would otherwise wait forever: a
  // stopped process does not act on SIGTERM.
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{app.pid()};
  // Started after the stop, so the bound at the end covers the four calls together.
  const auto start = Clock::now();
  EXPECT_EQ(framewell_external_action_ax_press(app.pid(), press.cx(), press.cy()), -25204);
  const std::string label = "Press me";
  EXPECT_EQ(
      framewell_external_action_ax_press_exact_option(app.pid(), label.data(), label.size(), press.cx(), press.cy()),
      -25204);
  auto list = app.controls(frame);
  // Unlike the presses, the list call still has to answer here, and with well-formed JSON even if
  // it could read little or nothing.
  ASSERT_TRUE(list);
  EXPECT_TRUE(json::accept(*list)) << *list;
  EXPECT_EQ(take(framewell_external_action_copy_blocking_alert(app.pid())), std::nullopt);
  // Each call ends at its messaging time-outs (0.5 s, 0.6 s for the list): a bound against a hang.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST_F(Accessibility, CallsFromManyThreadsQueueOnOneThread) {
  const Rect frame = rect_of(app.main.at("frame"));
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes only its own slot and no lock is needed.
  std::vector<std::optional<std::string>> lists(8);
  // `i` is captured by value because the loop changes it while the threads run.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { lists[i] = app.controls(frame); });
  for (auto& t : threads) t.join();
  for (const auto& list : lists) {
    ASSERT_TRUE(list);
    // The window doesn't change meanwhile, so calls that mixed up each other's walks would show as
    // differing texts.
    EXPECT_EQ(*list, *lists[0]);
  }
}

// The core's process is itself a GTK application whose main loop serves its own accessible tree
// on the bus libatspi shares: calls from a worker thread while that loop runs (g_main_loop_run, as
// the shell runs it).
TEST(AccessibilityInAGtkHost, WorksBesideTheHostsLoop) {
  ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));  // first, as in the core's process
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(own), gtk_button_new_with_label("Own button"));
  gtk_window_move(GTK_WINDOW(own), 1200, 600);
  gtk_widget_show_all(own);
  GtkControls app;
  ASSERT_FALSE(app.main.is_null());
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Starts as a non-zero value, so the 0 expected below can only come from the call.
  int32_t pressed = 1;
  std::optional<std::string> list;
  // The operations run off the main thread, which stays free to serve this process's own
  // accessible tree. The main thread leaves `app` alone until the join.
  std::thread worker([&] {
    const Rect press = app.widget("Press me");
    // The result is ignored on purpose: an ASSERT here would return before the quit is posted and
    // leave the main loop running. The list is checked after the join instead.
    eventually([&] {
      list = app.controls(rect_of(app.main.at("frame")));
      return list && list->find("Name field") != std::string::npos;
    });
    pressed = framewell_external_action_ax_press(app.pid(), press.cx(), press.cy());
    // Quits from inside the loop. A direct `g_main_loop_quit` from this thread could come before
    // `g_main_loop_run` has started and be lost, and the test would then hang.
    g_idle_add(
        [](gpointer l) {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop);
  });
  g_main_loop_run(loop);
  // The join makes the worker's writes to `pressed` and `list` visible before they are read.
  worker.join();
  g_main_loop_unref(loop);
  EXPECT_EQ(pressed, 0);
  EXPECT_FALSE(app.wait_click("Press me").is_null());
  ASSERT_TRUE(list);
  EXPECT_NE(list->find(R"("label":"Press me")"), std::string::npos) << *list;
  gtk_widget_destroy(own);
}

}  // namespace
