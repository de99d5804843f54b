/*
 * Puts the debug bridge's file access, process figures, preview clocks and bench presentation
 * behind router commands, and gives the file watchers a way to reach the running application.
 * Registration first makes one process-wide host, then binds the synchronous handlers, and last
 * the one handler that answers later through its responder. Handlers take their arguments from the
 * call, look up the bridge folder at each call where they need it, and turn a failed std::expected
 * into the command's error. Watchers can start only after registration, because they run over the
 * same host and report back through it from their own threads.
 */
#include "debug_bridge/debug_bridge_commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "common/utf8.h"
#include "debug_bridge/bench_requests.h"
#include "debug_bridge/bridge_folder.h"
#include "debug_bridge/preview_clocks.h"
#include "editor/background_build.h"
#include "editor/bench_presentation.h"
#include "editor/bench_sync.h"
#include "editor/editor_payloads.h"
#include "webview/request_event.h"

namespace fw::debug_bridge {
namespace {

using shell::Answer;
using shell::Call;
using shell::Reply;
using shell::Responder;

// getpid cannot fail and gives a positive number, so the change to unsigned loses nothing.
std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

// The watchers' and the bench handler's view of the running application.
class AppBridgeHost final : public BridgeHost {
 public:
  // Keeps references only, so the application and the editor system must outlive the host, which
  // itself is never destroyed.
  AppBridgeHost(webview::App& app, editor::EditorSystem& editors) : app_(app), editors_(editors) {}

  void emit_all(std::string_view event, const json::Value& payload) override { app_.emit(std::string(event), payload); }

  std::expected<void, std::string> emit_to(const std::string& label, std::string_view event,
                                           json::Value payload) override {
    return webview::emit_request_event(app_, label, std::string(event), std::move(payload));
  }

  bool is_background_only(std::string_view label) override {
    return editor::is_background_only_window(editors_.registries.payloads, label);
  }

  // `emit_bench_request_when_editor_ready`: the readiness wait of the editor, then the emission.
  void emit_when_editor_ready(std::string label, json::Value document, bool background) override {
    // The label and the document are moved into the task, because it may run after this call has
    // returned. The captured this stays valid, since the host lives as long as the process.
    app_.spawn([this, label = std::move(label), document = std::move(document), background]() mutable {
      auto payload = std::make_shared<json::Value>(std::move(document));
      // Runs with the outcome of the readiness wait. The shared pointer keeps this callback
      // copyable without copying the document.
      auto done = [this, label, payload](std::expected<void, std::string> ready) {
        if (!ready) {
          return print_line(fmt::format("[bench-watcher] targeted editor readiness failed for {}: {}", label, ready.error()));
        }
        // The document is moved out here, so the callback can deliver it only once; a second run
        // would send a moved-from value.
        if (auto emitted = emit_to(label, kBenchRequestEvent, std::move(*payload)); !emitted)
          print_line(fmt::format("[bench-watcher] targeted emit to {} failed: {}", label, emitted.error()));
      };
      // A background window is waited on for its bench sync listener, another one goes through the
      // focus or resume path; both report through the same callback.
      if (background) {
        editor::wait_for_bench_sync_listener(editors_, label, std::move(done));
      } else {
        editor::focus_or_resume_editor(editors_, editors_.background.focus, label, std::move(done));
      }
    });
  }

  // One fprintf call writes the text and its newline together, and stdio locks the stream per
  // call, so output from several watcher threads does not mix within a line.
  void print_line(const std::string& line) override {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }

  webview::App& app() { return app_; }
  editor::EditorSystem& editors() { return editors_; }

 private:
  webview::App& app_;
  editor::EditorSystem& editors_;
};

// A null pointer also means that registration has not run yet, which start_bridge_request_watcher
// checks.
AppBridgeHost* g_host = nullptr;  // set once at registration, never destroyed

// Turns a result without a value into a command answer: success becomes the null answer, and a
// failure hands its text on as the command's error.
Answer from(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return shell::answer_null();
}

// A whole-file writer whose missing home folder answers `no_home`.
shell::Handler whole_file_writer(std::string_view name, std::string_view no_home) {
  // The handler keeps both views, not copies of their text, so the strings behind them must live
  // as long as the handler does.
  return [name, no_home](Call& call) -> Answer {
    // Looked up at each call, so a folder that cannot be found refuses this one write and leaves
    // the command registered.
    const auto folder = debug_bridge_dir();
    if (!folder) return std::unexpected(std::string(no_home));
    return from(write_whole_file(*folder, name, call.args.get<std::string>("content")));
  };
}

}  // namespace

std::expected<void, std::string> register_debug_bridge_commands(shell::Router& router, webview::App& app,
                                                                editor::EditorSystem& editors) {
  // A second registration would keep the first host, with the application and editors given then.
  if (!g_host) g_host = new AppBridgeHost(app, editors);
  // The start and wait handlers share this host; stop works on the registry alone and needs none.
  // The window check and the timer both go through app, which the lambdas hold by reference.
  auto clocks = std::make_shared<PreviewClockHost>(system_preview_clock_host(
      [&app](std::string_view label) { return app.window(label) != nullptr; },
      [&app](std::chrono::steady_clock::time_point at, std::function<void()> task) { app.spawn_at(at, std::move(task)); }));
  editor::EditorSystem* system = &editors;
  const std::pair<const char*, shell::Handler> handlers[] = {
      {"get_editor_state_dir",
       [](Call&) -> Answer {
         const auto folder = debug_bridge_dir();
         // No folder is a null answer here, not an error, unlike in the write commands.
         if (!folder) return shell::answer_null();
         // A path on this platform is plain bytes and need not be valid UTF-8, while a JSON string
         // must be text, hence the conversion.
         return Reply(json::Value(utf8::lossy(folder->native())));
       }},
      {"write_debug_state", whole_file_writer(kDebugStateFile, kNoDataDir)},
      {"write_perf_capture_result", whole_file_writer(kPerfCaptureResultFile, kNoDataDir)},
      {"write_sync_calibration_result", whole_file_writer(kSyncCalibrationResultFile, kNoHomeDir)},
      {"write_sync_calibration_status", whole_file_writer(kSyncCalibrationStatusFile, kNoHomeDir)},
      {"read_sync_calibration_request",
       [](Call&) -> Answer {
         const auto folder = debug_bridge_dir();
         if (!folder) return shell::answer_null();
         auto request = read_sync_calibration_request(*folder);
         if (!request) return std::unexpected(std::move(request.error()));
         return Reply(std::move(*request));
       }},
      {"write_bench_result",
       [](Call& call) -> Answer {
         const auto folder = debug_bridge_dir();
         if (!folder) return std::unexpected(std::string(kNoDataDir));
         return from(write_bench_result(*folder, own_pid(), call.args.get<std::string>("content")));
       }},
      {"write_bench_status",
       [](Call& call) -> Answer {
         const auto folder = debug_bridge_dir();
         if (!folder) return std::unexpected(std::string(kNoDataDir));
         return from(append_bench_status(*folder, call.args.get<std::string>("content")));
       }},
      {"get_current_app_pid", [](Call&) -> Answer { return Reply(json::Value(own_pid())); }},
      {"read_process_rss",
       [](Call&) -> Answer {
         auto rss = read_process_rss();
         if (!rss) return std::unexpected(std::move(rss.error()));
         return Reply(json::Value(*rss));
       }},
      {"set_editor_bench_presentation",
       [system](Call& call) -> Answer {
         auto label = call.args.get_optional<std::string>("windowLabel");
         const bool enabled = call.args.get<bool>("enabled");
         // The pointer is dereferenced for presentation_context below, so a missing window layer
         // has to be refused first.
         if (system->background.shell == nullptr)
           return std::unexpected(std::string("could not resolve background editor NSWindow: no native window layer"));
         auto context = editor::presentation_context(*system, *system->background.shell);
         auto applied = editor::apply_editor_bench_presentation(context, std::move(label), enabled);
         if (!applied) return std::unexpected(std::move(applied.error()));
         return shell::answer_null();
       }},
      {"start_editor_preview_clock",
       [clocks](Call& call) -> Answer {
         // The answer carries the new clock id, which the page must pass back to stop the clock or
         // to wait on it.
         auto started = editor_preview_clocks().start(*clocks, call.args.get<std::string>("windowLabel"),
                                                      call.args.get<std::uint32_t>("fps"));
         if (!started) return std::unexpected(std::move(started.error()));
         return Reply(std::move(*started));
       }},
      {"stop_editor_preview_clock",
       [](Call& call) -> Answer {
         // A label without a clock, or with a newer clock than the given id, answers false rather
         // than an error.
         return Reply(json::Value(editor_preview_clocks().stop(call.args.get<std::string>("windowLabel"),
                                                               call.args.get<std::uint64_t>("clockId"))));
       }},
  };
  // Registration goes in table order and ends at the first refusal; nothing here takes back the
  // handlers registered before it.
  for (auto& [name, handler] : handlers) {
    if (auto done = router.register_handler(name, std::move(handler)); !done) return done;
  }
  // The task returns at once; the answer comes from the timer, which holds no thread meanwhile.
  return router.register_responding_handler("wait_editor_preview_clock_until", [clocks](Call call, Responder responder) {
    // wait_until takes its callback as a std::function, which must be copyable; the shared pointer
    // allows that even if Responder can only be moved. It also keeps the responder alive until the
    // timer fires.
    auto answer = std::make_shared<Responder>(std::move(responder));
    editor_preview_clocks().wait_until(*clocks, call.args.get<std::string>("windowLabel"),
                                       call.args.get<std::uint64_t>("clockId"),
                                       call.args.get<std::uint64_t>("deadlineEpochMs"), [answer](ClockAnswer waited) {
                                         // wait_until calls back once on each of its paths, so a
                                         // call gets one answer: during this handler for a refusal
                                         // or a past deadline, otherwise from the timer.
                                         if (waited) answer->respond(Reply(std::move(*waited)));
                                         else answer->respond(std::unexpected(std::move(waited.error())));
                                       });
  });
}

std::unique_ptr<RunningWatcher> start_bridge_request_watcher(std::string_view tag, const std::filesystem::path& folder,
                                                             const std::filesystem::path& file) {
  if (!g_host) return nullptr;
  (void)create_bridge_dir(folder);  // made already; tightened when an older launch left it open
  // The folder must exist by now, because the watch is set on the folder itself and not on the
  // file.
  return start_request_watcher(*g_host, tag, folder, file, own_pid());
}

}  // namespace fw::debug_bridge
