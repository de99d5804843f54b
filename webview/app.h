// The desktop web-view shell: GTK 3 + WebKitGTK 4.1. It owns the GTK main loop (the main thread),
// the windows by label, the URI schemes (built-in files, "asset", the private raw-invoke scheme),
// the invoke channel with its page API, events to pages, and two thread pools. It knows nothing of
// the application that uses it. One App per process, created on the main thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json.h"
#include "webview/asset_scope.h"
#include "webview/invoke.h"
#include "webview/response.h"
#include "webview/window.h"

namespace webview {

struct AppOptions {
  std::string scheme = "framewell";          // built-in files; the bundle origin is "<scheme>://localhost"
  std::string ipc_scheme = "framewell-ipc";  // raw-body invokes: POST "<ipc_scheme>://localhost/<command>"
  std::string api_name = "__FRAMEWELL__";    // the page API's global object
  std::string invoke_key;                    // required: generate_invoke_key()
  std::vector<std::string> page_scripts;     // run after the page API in every bundle page, in order
  bool console_to_stdout = false;            // every view writes its page console lines to stdout
  bool gl_compositing = true;                // false: every view paints without GL compositing
  std::vector<std::string> asset_scope;      // absolute globs the asset protocol starts with
  std::size_t task_threads = 0;              // 0: the number of cores, at least 2
  std::size_t blocking_threads = 8;
};

// Answers a request of the built-in file scheme. Runs on the blocking pool.
using FileProvider = std::function<Response(const SchemeRequest&)>;
// Opens an http, https, mailto or tel address with the default application. Main thread.
using Opener = std::function<void(const std::string& url)>;
// Told of each answer of a "dialog" plugin file dialog: the calling window's label, the operation
// ("open" or "save"), the dialog's arguments and the answer (a path, a list of paths or null),
// before the page receives it. Main thread.
using FileDialogObserver = std::function<void(std::string_view label, std::string_view operation,
                                              const fw::json::Value& args, const fw::json::Value& answer)>;
// Consulted before a file dialog is shown ("dialog" plugin open and save, a page's file input): a
// value (a path, a list of paths or null) is the dialog's answer and nothing is shown. Main thread.
using FileDialogStandIn = std::function<std::optional<fw::json::Value>()>;
// Told of each drop of local files on a window (its label and the "framewell://drag-drop" payload)
// before the page receives it. Main thread.
using FileDropObserver = std::function<void(std::string_view label, const fw::json::Value& payload)>;

inline constexpr std::chrono::milliseconds kMainCallTimeout{10000};

class App {
 public:
  // Initialises GTK and registers the schemes. Main thread, once per process.
  static std::expected<std::unique_ptr<App>, std::string> create(AppOptions options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- the loop ---------------------------------------------------------------------------
  // Runs the GTK main loop on the calling (main) thread; `on_ready` runs first inside the loop.
  // Returns the code given to exit(); after restart() it re-executes the program instead.
  int run(std::function<void()> on_ready = {});
  // Ends the loop with `code` after everything posted before it (answers among them). Any thread.
  void exit(int code);
  // Ends the loop like exit(0), then re-executes this program with the same arguments. Any thread.
  void restart();
  bool is_main_thread() const;
  // Ends the shell's threads once run() has returned; main thread, before the process ends. From
  // then on main-thread calls fail ("the main loop has stopped") and the pools start no new job; the
  // main context is drained while the jobs already running finish, for at most `timeout`. True when
  // both pools ended in time; otherwise their threads are left running and never joined.
  bool shut_down(std::chrono::milliseconds timeout);

  // ---- threads ----------------------------------------------------------------------------
  // Runs `fn` on the main loop, in posting order, without waiting. Any thread. An exception in
  // `fn` is caught and logged.
  void post(std::function<void()> fn);
  // Runs `fn` on the main loop and waits for it at most `timeout`: its result, or the error
  // "timed out waiting for the main thread". A call that has not started by then never runs; one
  // that has started is waited for. `fn` owns what it uses (captures by value or shared pointer).
  // On the main thread it runs at once. See main_queue.h for the other errors.
  template <class F>
  auto call_on_main(F fn, std::chrono::milliseconds timeout = kMainCallTimeout)
      -> std::expected<std::invoke_result_t<F&>, std::string>;
  // Task pool (short work) and blocking pool (file and process work); exceptions are caught and
  // logged at the pool boundary. Any thread.
  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);
  // Runs `task` on the task pool once the steady clock reaches `at` (at once when it has), on an
  // Asio timer of the pool: no thread waits meanwhile. Any thread.
  void spawn_at(std::chrono::steady_clock::time_point at, std::function<void()> task);

  // ---- schemes ----------------------------------------------------------------------------
  const std::string& origin() const;  // "framewell://localhost"
  // Until a provider is set, built-in file requests answer 404. Any thread.
  void set_file_provider(FileProvider provider);
  // The live asset scope; grows at run time. Any thread.
  AssetScope& asset_scope();

  // ---- invoke -----------------------------------------------------------------------------
  // The handler of every application command (names without "plugin:"). Until one is set they
  // are rejected with "Command <name> not found". Call before run().
  void set_invoke_handler(InvokeHandler handler);
  // Handler of one plugin namespace ("plugin:<ns>|<cmd>"). A namespace nobody registered answers
  // "plugin <ns> not found". The shell registers "event" and "window" itself. Call before run().
  void register_plugin(std::string ns, InvokeHandler handler);
  // Consulted for every plugin command before its handler; without one every plugin command is
  // allowed. Call before run().
  void set_access_check(AccessCheck check);
  // Replaces the default opener (g_app_info_launch_default_for_uri).
  void set_opener(Opener opener);
  // Call before run().
  void set_file_dialog_observer(FileDialogObserver observer);
  void set_file_dialog_stand_in(FileDialogStandIn stand_in);
  void set_file_drop_observer(FileDropObserver observer);
  // Whether the application's microphone permission holds; the bundle's pages may then capture
  // the microphone (without one they never may). Call before run().
  void set_microphone_check(std::function<bool()> check);
  // Told on the main thread of every end of a view's web content process, with the window's label,
  // before the window's own handling. Call before run().
  void set_web_process_observer(std::function<void(const std::string& label, WebProcessEnd end)> observer);

  // ---- windows (main thread) --------------------------------------------------------------
  std::expected<Window*, std::string> create_window(const WindowOptions& options);
  Window* window(std::string_view label) const;  // nullptr when no window has the label
  std::vector<std::string> labels() const;

  // ---- data stores (any thread) ----------------------------------------------------------
  // The data folders (WindowOptions::data_directory) of the open windows.
  std::vector<std::filesystem::path> data_stores_in_use() const;
  // Deletes the data folder `folder` with everything in it; refused while an open window uses it.
  // A folder that does not exist counts as removed. Blocking file work.
  std::expected<void, std::string> remove_data_store(const std::filesystem::path& folder);

  // ---- events (any thread) ----------------------------------------------------------------
  // Sends {event, payload} to the listeners of every bundle page, or of the one window `label`.
  void emit(std::string event, fw::json::Value payload);
  // The same with the payload's keys in the order they were inserted.
  void emit(std::string event, fw::json::OrderedValue payload);
  void emit_to(std::string label, std::string event, fw::json::Value payload);
  // emit_to at once, on the main thread: true when an open window `label` showing a bundle page
  // received the event, false when there is none (closed, or showing another origin).
  bool emit_to_now(std::string_view label, std::string_view event, const fw::json::Value& payload);
  // Whether the page of window `label` has a listener for `event` (it called listen and not yet as
  // often unlisten). Any thread.
  bool listens(std::string_view label, std::string_view event) const;

  // ---- scripts ----------------------------------------------------------------------------
  // Runs `body` as the body of an async function in the page of window `label` and hands the
  // awaited result as JSON text ("null" for undefined), or the error text. Main thread; the
  // callback runs on the main thread.
  using EvaluateCallback = std::function<void(std::expected<std::string, std::string>)>;
  void evaluate(std::string_view label, const std::string& body, EvaluateCallback done);
  // The same from another thread, waiting at most `timeout`.
  std::expected<std::string, std::string> evaluate_wait(const std::string& label, const std::string& body,
                                                        std::chrono::milliseconds timeout);

  struct Impl;

 private:
  explicit App(AppOptions options);
  std::expected<void, std::string> wait_on_main(std::function<void()> fn, std::chrono::milliseconds timeout);
  void emit_text(std::string event, std::string payload_json);
  std::unique_ptr<Impl> impl_;
  friend class Window;
};

template <class F>
auto App::call_on_main(F fn, std::chrono::milliseconds timeout) -> std::expected<std::invoke_result_t<F&>, std::string> {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    return wait_on_main([fn = std::move(fn)]() mutable { fn(); }, timeout);
  } else {
    auto slot = std::make_shared<std::optional<R>>();
    auto waited = wait_on_main([fn = std::move(fn), slot]() mutable { slot->emplace(fn()); }, timeout);
    if (!waited) return std::unexpected(waited.error());
    return std::move(**slot);
  }
}

}  // namespace webview
