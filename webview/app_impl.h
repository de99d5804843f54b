// Internal state of App, shared by the files of the shell. Not for users of the library.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <asio/thread_pool.hpp>

#include "webview/app.h"
#include "webview/main_queue.h"
#include "webview/media_relay.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace webview {

inline constexpr const char* kInvokeHandlerName = "__webview_invoke";
inline constexpr const char* kInvokeKeyHeader = "Framewell-Invoke-Key";
inline constexpr const char* kReplyKindHeader = "Framewell-Reply";

struct App::Impl {
  explicit Impl(App& owner, AppOptions opts);

  App& app;
  AppOptions options;
  std::string origin;  // "<scheme>://localhost"
  std::thread::id main_thread;
  std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
  std::unique_ptr<asio::thread_pool> tasks;
  std::unique_ptr<asio::thread_pool> blocking;
  // Set by shut_down(): main-thread calls then fail at once instead of running.
  std::atomic<bool> stopping{false};
  // Set once shut_down() has stopped draining the main context: nothing runs there any more.
  std::atomic<bool> main_gone{false};
  bool pools_abandoned = false;  // main thread: shut_down() gave up joining the pools
  AssetScope scope;

  std::mutex provider_mutex;
  FileProvider provider;  // guarded by provider_mutex

  // Set before run(), read on the main thread afterwards.
  InvokeHandler invoke_handler;
  std::map<std::string, InvokeHandler, std::less<>> plugins;
  AccessCheck access_check;
  Opener opener;
  FileDialogObserver file_dialog_observer;
  FileDialogStandIn file_dialog_stand_in;
  FileDropObserver file_drop_observer;
  std::function<bool()> microphone_check;
  std::function<void(const std::string& label, WebProcessEnd end)> web_process_observer;

  // Per window label, how many listeners its page registered for each event (plugin:event|listen
  // less unlisten), until the window is gone.
  mutable std::mutex listen_mutex;
  std::map<std::string, std::map<std::string, int>, std::less<>> listeners;  // guarded by listen_mutex

  // Data folder → label of the window that uses it, until that Window (and with it its web
  // context) is gone. Declared before `windows`, which it outlives.
  mutable std::mutex stores_mutex;
  std::map<std::filesystem::path, std::string> stores_in_use;  // guarded by stores_mutex

  // Main thread only.
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  void* loop = nullptr;  // GMainLoop* while run() runs
  int exit_code = 0;
  bool restart = false;

  // Byte answers of JSON invokes wait here until the page fetches them once through the private
  // scheme ("<ipc_scheme>://localhost/.reply/<token>"); ones not fetched within a minute are dropped.
  std::mutex stash_mutex;
  std::map<std::string, std::pair<std::chrono::steady_clock::time_point, Bytes>> stash;  // guarded
  std::string stash_bytes(Bytes bytes);
  std::optional<Bytes> take_stashed(const std::string& token);

  Window* window_for_view(WebKitWebView* view) const;
  // Checks the key and origin, then routes to a plugin or the invoke handler. Main thread.
  void dispatch(Invocation invocation, std::string_view key);
  // The schemes and their security rules on `context` (the default one at start, and the own
  // context of each window with a data folder).
  void register_schemes(WebKitWebContext* context);
  void register_builtin_plugins();
  // Navigation policy of every web view: true when `decision` was handled.
  bool decide_policy(WebKitPolicyDecision* decision, int type);
  std::string page_script_for(const std::string& label) const;

  // Plays asset files to media elements; null when it could not listen (media elements then fail
  // on asset addresses as before). Last member: it stops before the scope it reads goes away.
  std::unique_ptr<MediaRelay> relay;
};

// Sends a window's focus, blur, move and resize to its own page as "framewell://window-…" events.
void forward_window_events(App& app, Window& w);

// Returns a reply through a script-message reply (main thread): "j<JSON>", "e<error>", or
// "b<token>" for bytes, which the page then fetches from the stash.
void deliver_script_reply(App::Impl& impl, void* reply, void* context, Reply value);

}  // namespace webview
