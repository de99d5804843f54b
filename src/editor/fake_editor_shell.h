// A scripted EditorShell for unit tests: windows in a map, a log of the window operations, tasks
// queued until the test runs them, and a virtual clock for the timers. Single-threaded: the test
// drives everything from its own thread.
#pragma once

#include <algorithm>
#include <deque>
#include <map>

#include <fmt/format.h>

#include "editor/editor_shell.h"

namespace fw::editor {

// Window operations take effect at once and most leave a log line, while spawn(), run_on_main()
// and run_after() merely store their task. Stored work runs when the test calls run_until(),
// run_ready() or run_all(), and those calls are also what moves `now_ms`. Code under test that
// waits for a callback therefore makes no progress until the test drives it.
class FakeEditorShell final : public EditorShell {
 public:
  struct Window {
    EditorWindowSpec spec;
    bool web_view = true;   // false: a plain window (a parked shell)
    bool visible = false;
    bool closes = true;     // false: ignores close requests
    // Run by destroy() in the order they were added, once the window has left the map.
    std::vector<Task> on_destroyed;
    std::function<bool()> close_filter;  // none: closes proceed
    std::function<void(std::string_view)> page_ended;
  };

  std::map<std::string, Window> windows;
  std::vector<std::string> log;  // "create editor-1", "hide main", "show+focus editor-1", …
  std::vector<std::string> log_lines;  // "<level> [<label>] <message>"
  std::vector<std::string> events;     // "<label> <event> <payload JSON>"
  std::optional<std::string> emit_error;
  bool background_agent = false;
  std::optional<std::string> create_error;
  std::optional<std::string> activate_error;
  std::optional<DisplayFrame> display;
  std::optional<std::filesystem::path> store_root = std::filesystem::path("/stores");
  std::optional<std::filesystem::path> settings;
  // Counts down with each failure: at 2, the first two removals return "busy" and the third
  // succeeds.
  int store_removal_failures = 0;  // the next removals that fail
  // Stays as the test sets it; running the virtual clock forward moves wall_clock_ms() but not
  // this.
  std::uint64_t time_ns = 1'700'000'000'000'000'000ull;
  std::uint32_t pid = 4242;
  std::uint64_t now_ms = 0;  // the virtual clock

  // A window that is already open (no build), such as "main" or a parked shell.
  Window& add_window(const std::string& label, bool web_view = true) {
    // A label that already exists keeps its handlers and close filter, unlike in create_window(),
    // which starts the record afresh. Nothing is logged.
    Window& w = windows[label];
    w.spec.label = label;
    w.web_view = web_view;
    w.visible = true;
    return w;
  }

  // Runs queued tasks and due timers until nothing is left that is due at or before `until_ms`;
  // the clock then reads `until_ms`.
  void run_until(std::uint64_t until_ms) {
    run_due(until_ms);
    // run_due() leaves the clock at the last timer it ran, so the rest of the span is added here.
    // The max keeps the clock from going back when `until_ms` is already past.
    now_ms = std::max(now_ms, until_ms);
  }
  // Runs every task and timer, the clock stopping at the last timer's time.
  void run_all() { run_due(UINT64_MAX); }
  // Also runs timers due at the present time, such as those with a zero delay, without moving the
  // clock.
  void run_ready() { run_until(now_ms); }
  bool idle() const { return tasks_.empty() && timers_.empty(); }
  // Forgets every queued task and timer, as a shell that shuts down drops them.
  void drop_pending() {
    // The closures are destroyed without being called, which releases whatever they captured.
    // Windows, their handlers and the clock stay as they are.
    tasks_.clear();
    timers_.clear();
  }

 private:
  // Runs one item per pass and looks again, so work added by a task is picked up in the same call.
  // With timers at 50 and 100, a task spawned by the first runs while the clock still reads 50,
  // before the second. A task that keeps scheduling itself would keep run_all() from returning.
  void run_due(std::uint64_t until_ms) {
    for (;;) {
      if (!tasks_.empty()) {
        // Taken off the queue before the call, so the task may queue more work or call
        // drop_pending() without destroying the closure that is running.
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
        continue;
      }
      // min_element picks the first of equal times, and new timers go to the end, so timers due
      // together run in the order they were set.
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
      if (next == timers_.end() || next->first > until_ms) break;
      // The clock moves before the task runs, so the task sees its own due time; a timer already
      // overdue does not turn the clock back.
      now_ms = std::max(now_ms, next->first);
      // Moved out and erased first because the task may call run_after(), which can reallocate the
      // vector and invalidate `next`.
      Task task = std::move(next->second);
      timers_.erase(next);
      task();
    }
  }

 public:

  void destroy(const std::string& label) {
    auto it = windows.find(label);
    if (it == windows.end()) return;
    // The handlers must leave the record before the erase destroys it. They run last, so a handler
    // finds the window gone and may create the label again. An unknown label runs nothing and logs
    // nothing.
    auto handlers = std::move(it->second.on_destroyed);
    windows.erase(it);
    log.push_back("destroyed " + label);
    for (auto& handler : handlers) handler();
  }

  std::vector<std::string> web_view_labels() override {
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows)
      if (w.web_view) labels.push_back(label);
    return labels;
  }
  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows) labels.push_back(label);
    return labels;
  }
  // A plain window counts as not open here, though window_labels() lists it.
  bool is_web_view_open(std::string_view label) override {
    auto it = windows.find(std::string(label));
    return it != windows.end() && it->second.web_view;
  }
  std::expected<void, std::string> create_window(const EditorWindowSpec& spec) override {
    if (create_error) return std::unexpected(*create_error);
    // The new record has a web view, is hidden, accepts closes and has no handlers, whatever the
    // label held before.
    windows[spec.label] = Window{spec, true, false, true, {}, {}, {}};
    log.push_back("create " + spec.label);
    return {};
  }
  // False means there is no such window and the task is dropped without running. Tasks add up
  // here, whereas on_close_requested() and on_page_ended() each keep the latest callback.
  bool on_destroyed(std::string_view label, Task task) override {
    auto it = windows.find(std::string(label));
    if (it == windows.end()) return false;
    it->second.on_destroyed.push_back(std::move(task));
    return true;
  }
  std::expected<void, std::string> destroy_window(std::string_view label) override {
    // Asks neither `closes` nor the close filter, and succeeds for an unknown label too.
    destroy(std::string(label));
    return {};
  }
  bool on_close_requested(std::string_view label, std::function<bool()> allow) override {
    auto it = windows.find(std::string(label));
    if (it == windows.end()) return false;
    it->second.close_filter = std::move(allow);
    return true;
  }
  bool on_page_ended(std::string_view label, std::function<void(std::string_view reason)> task) override {
    auto it = windows.find(std::string(label));
    if (it == windows.end()) return false;
    it->second.page_ended = std::move(task);
    return true;
  }
  void load_page(std::string_view label, std::string url) override { log.push_back(fmt::format("load {} {}", label, url)); }
  // As the web-view shell does when the window's web content process ends by itself.
  void end_page(const std::string& label, std::string_view reason) {
    auto it = windows.find(label);
    // The window and its `web_view` flag stay as they are; what follows is up to the handler.
    if (it != windows.end() && it->second.page_ended) it->second.page_ended(reason);
  }
  std::expected<void, std::string> close_window(std::string_view label) override {
    // The request is logged before anything can stop it. A filter that returns false leaves "close
    // editor-1" and "held editor-1" in the log; a close that goes through leaves "close editor-1"
    // and "destroyed editor-1". Each outcome returns success, so the caller must look at the
    // windows to learn which it was.
    log.push_back(fmt::format("close {}", label));
    auto it = windows.find(std::string(label));
    if (it == windows.end() || !it->second.closes) return {};
    if (it->second.close_filter && !it->second.close_filter()) {
      log.push_back(fmt::format("held {}", label));
      return {};
    }
    destroy(std::string(label));
    return {};
  }
  std::expected<void, std::string> emit_to_window(std::string_view label, std::string_view event,
                                                  const json::Value& payload) override {
    if (emit_error) return std::unexpected(*emit_error);
    // The payload is turned into text at once. The label is not checked against `windows`, so an
    // event to a closed window is recorded too.
    events.push_back(fmt::format("{} {} {}", label, event, json::write(payload)));
    return {};
  }
  void evaluate_script(std::string_view label, std::string script) override {
    log.push_back(fmt::format("eval {} {}", label, script));
  }
  std::expected<void, std::string> terminate_web_process(std::string_view label) override {
    // Does not call the page-ended handler; a test that wants the process to end follows up with
    // end_page().
    log.push_back(fmt::format("terminate {}", label));
    return {};
  }
  std::expected<void, std::string> close_web_view(std::string_view label) override {
    log.push_back(fmt::format("close view {}", label));
    // The window lives on as a plain one: it leaves web_view_labels(), stays in window_labels(),
    // and its destroy handlers do not run.
    if (auto it = windows.find(std::string(label)); it != windows.end()) it->second.web_view = false;
    return {};
  }
  void write_log(std::string_view level, std::string_view label, std::string_view message) override {
    log_lines.push_back(fmt::format("{} [{}] {}", level, label, message));
  }
  void hide_window(std::string_view label) override {
    log.push_back(fmt::format("hide {}", label));
    if (auto it = windows.find(std::string(label)); it != windows.end()) it->second.visible = false;
  }
  void show_window(std::string_view label) override {
    log.push_back(fmt::format("show {}", label));
    if (auto it = windows.find(std::string(label)); it != windows.end()) it->second.visible = true;
  }
  std::expected<void, std::string> show_and_focus_window(std::string_view label) override {
    // Logged first, so an attempt on a missing window is still visible. Unlike show_window(), this
    // one then reports an error.
    log.push_back(fmt::format("show+focus {}", label));
    auto it = windows.find(std::string(label));
    if (it == windows.end()) return std::unexpected(std::string("failed to show window: gone"));
    it->second.visible = true;
    return {};
  }
  std::optional<std::string> window_title(std::string_view label) override {
    auto it = windows.find(std::string(label));
    // A missing window and one with an empty title give the same answer.
    if (it == windows.end() || it->second.spec.title.empty()) return std::nullopt;
    return it->second.spec.title;
  }
  void enable_webgpu(std::string_view label) override { log.push_back(fmt::format("webgpu {}", label)); }
  std::expected<void, std::string> activate_app_with_timeout() override {
    log.push_back("activate");
    if (activate_error) return std::unexpected(*activate_error);
    return {};
  }
  std::optional<DisplayFrame> virtual_capture_display() override { return display; }
  void refresh_tray() override { log.push_back("refresh tray"); }
  std::expected<void, std::string> remove_data_store(const std::filesystem::path& folder) override {
    // The virtual time in the line lets a test check the spacing of retries; failed attempts are
    // logged as well.
    log.push_back(fmt::format("remove store {} at {}", folder.filename().string(), now_ms));
    if (store_removal_failures > 0) {
      --store_removal_failures;
      return std::unexpected(std::string("busy"));
    }
    return {};
  }

  bool background_agent_mode() override { return background_agent; }
  std::optional<std::filesystem::path> data_store_root() override { return store_root; }
  std::optional<std::filesystem::path> app_settings_file() override { return settings; }
  std::uint64_t wall_clock_ns() override { return time_ns; }
  // Follows the virtual clock: after run_until(250) on a new shell it ends in 250.
  std::uint64_t wall_clock_ms() override { return 1'700'000'000'000ull + now_ms; }
  std::uint32_t process_id() override { return pid; }

  // Shares one queue with run_on_main(), so tasks from both run in the order they were posted.
  void spawn(Task task) override { tasks_.push_back(std::move(task)); }
  void run_after(std::chrono::milliseconds delay, Task task) override {
    // Stored as an absolute time: a delay of 100 set by a timer that runs at 50 falls due at 150.
    timers_.emplace_back(now_ms + static_cast<std::uint64_t>(delay.count()), std::move(task));
  }
  void run_on_main(Task task) override { tasks_.push_back(std::move(task)); }

 private:
  std::deque<Task> tasks_;
  std::vector<std::pair<std::uint64_t, Task>> timers_;
};

}  // namespace fw::editor
