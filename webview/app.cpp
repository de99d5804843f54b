/*
 * Runs the desktop shell: it starts GTK and WebKit, runs the main loop, routes calls from pages to
 * handlers and sends events and scripts back to the pages. Page calls enter through dispatch,
 * which picks a plugin handler or the application handler; script replies leave through
 * deliver_script_reply, with large binary bodies parked in a stash under a token. Work for windows
 * is posted to the main thread, while two pools run the jobs of other code. The flags stopping and
 * main_gone tell waiting threads how far shut_down has come. The expected order is create, run,
 * shut_down, then destruction, all on the main thread.
 */
#include "webview/app.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

#include <asio/post.hpp>
#include <fmt/format.h>

#include "common/child_spawn.h"
#include "webview/app_impl.h"
#include "webview/asset_protocol.h"
#include "webview/plugin_args.h"
#include "webview/pool_timer.h"
#include "webview/page_script.h"
#include "webview/uri.h"

namespace webview {

// The constructing thread is recorded as the main thread, and is_main_thread compares against it
// from then on.
App::Impl::Impl(App& owner, AppOptions opts)
    : app(owner), options(std::move(opts)), origin(options.scheme + "://localhost"),
      main_thread(std::this_thread::get_id()) {
  std::size_t n = options.task_threads;
  // hardware_concurrency may return 0 when the count is unknown, and the floor of 2 covers that
  // too: 1 core gives 2 threads, 8 cores give 8.
  if (n == 0) n = std::max(2u, std::thread::hardware_concurrency());
  tasks = std::make_unique<asio::thread_pool>(n);
  // A pool without threads would accept jobs and never run them, hence at least one.
  blocking = std::make_unique<asio::thread_pool>(std::max<std::size_t>(1, options.blocking_threads));
  for (const auto& glob : options.asset_scope) scope.allow(glob);
  opener = [](const std::string& url) {
    if (auto started = spawn_xdg_open(url); !started) log_line(fmt::format("opening {}: {}", url, started.error()));
  };
}

Window* App::Impl::window_for_view(WebKitWebView* view) const {
  for (const auto& [label, window] : windows)
    if (window->web_view() == view) return window.get();
  return nullptr;
}

// Checks run from the general to the particular: key, page origin, then the command's route. A
// refused call is answered through its responder, so the page gets an error instead of waiting.
void App::Impl::dispatch(Invocation inv, std::string_view key) {
  // The empty key is refused before the comparison, so a page that sends none never reaches
  // keys_equal.
  if (key.empty() || !keys_equal(key, options.invoke_key)) {
    inv.responder.reject("invoke refused: the invoke key is missing or wrong");
    return;
  }
  if (!is_same_origin(inv.url, origin)) {
    inv.responder.reject("invoke refused: the page is not of the bundle origin");
    return;
  }
  // Built before inv is moved into a handler, since the text is still needed afterwards for the
  // error.
  const std::string where = "command " + inv.command;
  if (const auto plugin = parse_plugin_command(inv.command)) {
    const auto it = plugins.find(plugin->ns);
    if (it == plugins.end()) {
      inv.responder.reject(fmt::format("plugin {} not found", plugin->ns));
      return;
    }
    if (access_check) {
      std::expected<void, std::string> allowed;
      run_guarded(where.c_str(), [&] { allowed = access_check(inv.label, inv.command); });
      if (!allowed) {
        inv.responder.reject(allowed.error());
        return;
      }
    }
    // The handler takes inv with its responder, so a copy is kept to answer with if the handler
    // throws.
    const Responder responder = inv.responder;
    bool ok = false;
    run_guarded(where.c_str(), [&] {
      it->second(std::move(inv));
      ok = true;
    });
    // ok is set only after the handler returns normally; an exception caught by run_guarded leaves
    // it false, and the page is then told of the failure.
    if (!ok) responder.reject(where + ": uncaught exception");
    return;
  }
  if (!invoke_handler) {
    inv.responder.reject(fmt::format("Command {} not found", inv.command));
    return;
  }
  const Responder responder = inv.responder;
  bool ok = false;
  run_guarded(where.c_str(), [&] {
    invoke_handler(std::move(inv));
    ok = true;
  });
  if (!ok) responder.reject(where + ": uncaught exception");
}

std::string App::Impl::page_script_for(const std::string& label) const {
  // Without a running relay its base is passed as an empty string.
  return page_api_script({options.api_name, origin, options.ipc_scheme + "://localhost/", kInvokeHandlerName,
                          options.invoke_key, label, relay ? relay->base() : std::string()});
}

// Keeps bytes for a later take_stashed and returns their token: four 32-bit random values, each
// padded to 8 hex digits, make 32 characters.
std::string App::Impl::stash_bytes(Bytes bytes) {
  std::random_device rd;
  const std::string token = fmt::format("{:08x}{:08x}{:08x}{:08x}", rd(), rd(), rd(), rd());
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(stash_mutex);
  // Old entries are dropped only here, when something new is stashed: one left for 61 seconds
  // goes, one of 59 seconds stays. Bytes nobody fetched therefore remain until the next call.
  std::erase_if(stash, [&](const auto& entry) { return now - entry.second.first > std::chrono::minutes(1); });
  stash.emplace(token, std::pair{now, std::move(bytes)});
  return token;
}

// Each token works once, because the entry is erased as its bytes are moved out; a second call
// with it gives nullopt.
std::optional<Bytes> App::Impl::take_stashed(const std::string& token) {
  std::lock_guard lock(stash_mutex);
  const auto it = stash.find(token);
  if (it == stash.end()) return std::nullopt;
  Bytes out = std::move(it->second.second);
  stash.erase(it);
  return out;
}

// The reply travels as one string whose first letter tells its kind: j for JSON, e for an error
// text, b for a stash token. An error is thus also a returned value here, and the receiver has to
// look at the letter.
void deliver_script_reply(App::Impl& impl, void* reply_ptr, void* context_ptr, Reply value) {
  auto* reply = static_cast<WebKitScriptMessageReply*>(reply_ptr);
  auto* context = static_cast<JSCContext*>(context_ptr);
  std::string text;
  switch (value.kind) {
    case Reply::Kind::Json: text = "j" + json_reply_text(value); break;
    case Reply::Kind::Error: text = "e" + value.error; break;
    // Bytes are not put in the string; only the token goes to the page, so the reply stays short
    // however large the body is.
    case Reply::Kind::Bytes: text = "b" + impl.stash_bytes(std::move(value.bytes)); break;
  }
  JSCValue* js = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, js);
  g_object_unref(js);
}

// ---- App ------------------------------------------------------------------------------------

App::App(AppOptions options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

std::expected<std::unique_ptr<App>, std::string> App::create(AppOptions options) {
  if (options.invoke_key.empty()) return std::unexpected(std::string("creating the web-view shell: no invoke key"));
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(std::string("creating the web-view shell: cannot open the display"));
  // The constructor is private, which rules out make_unique.
  std::unique_ptr<App> app(new App(std::move(options)));
  app->impl_->register_schemes(webkit_web_context_get_default());
  Impl& impl = *app->impl_;
  // The relay's callback refers to the Impl, which stays at one heap address when the App pointer
  // is moved. A relay that fails to start is logged and the shell carries on without it.
  if (auto relay = MediaRelay::start([&impl](const SchemeRequest& req) { return serve_asset(req, impl.scope, impl.origin); }))
    impl.relay = std::move(*relay);
  else
    log_line(relay.error());
  app->impl_->register_builtin_plugins();
  return app;
}

App::~App() {
  std::vector<std::string> labels;
  // Labels are copied first, so that destroying a window may change the map without upsetting the
  // walk; each one is looked up again before use.
  for (const auto& [label, window] : impl_->windows) labels.push_back(label);
  for (const auto& label : labels)
    if (auto* w = window(label)) w->destroy();
  // Destroying a thread_pool joins its threads, which could block forever on a job that does not
  // end. After a timed-out shut_down the pools are leaked on purpose, and the detached joiner
  // still uses them as well.
  if (impl_->pools_abandoned) {
    (void)impl_->tasks.release();
    (void)impl_->blocking.release();
    return;
  }
  // Both pools are stopped before either is joined, so neither starts new jobs while the other is
  // waited for.
  impl_->tasks->stop();
  impl_->blocking->stop();
  impl_->tasks->join();
  impl_->blocking->join();
}

bool App::is_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

bool App::shut_down(std::chrono::milliseconds timeout) {
  // Set before anything else, so that jobs asking for the main thread from now on get an error
  // instead of holding up the join.
  impl_->stopping.store(true);
  impl_->relay.reset();
  impl_->tasks->stop();
  impl_->blocking->stop();
  // Shared with the joiner thread, which may outlive this call when the timeout is reached.
  struct Joined {
    std::mutex mutex;
    bool done = false;
  };
  auto joined = std::make_shared<Joined>();
  // Joining happens on a helper thread because a running job may itself be waiting for the main
  // thread, which must stay free to serve it.
  std::thread joiner([joined, tasks = impl_->tasks.get(), blocking = impl_->blocking.get()] {
    tasks->join();
    blocking->join();
    std::lock_guard lock(joined->mutex);
    joined->done = true;
    g_main_context_wakeup(nullptr);
  });
  // Running jobs may wait for the main thread: keep answering it (their calls now fail at once).
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    {
      std::lock_guard lock(joined->mutex);
      // Tested before the deadline, so pools that finished during the last slice still count as
      // ended in time.
      if (joined->done) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // Destroying a std::thread that is still joinable terminates the process, so it is let go
      // first.
      joiner.detach();
      impl_->pools_abandoned = true;  // their threads still run jobs: never destroy them
      impl_->main_gone = true;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  joiner.join();
  // Set only once the main context is no longer served here; evaluate_wait uses it to end waits
  // that began before the stop.
  impl_->main_gone = true;
  return true;
}

int App::run(std::function<void()> on_ready) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  impl_->loop = loop;
  // Posted rather than called, so that it runs with the loop already going and may itself call
  // exit().
  if (on_ready) post(std::move(on_ready));
  g_main_loop_run(loop);
  impl_->loop = nullptr;
  g_main_loop_unref(loop);
  // Give replies handed to WebKit just before the exit a moment to leave the process.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  // Ends as soon as nothing is pending, so a quiet exit does not use up the limit.
  while (g_main_context_pending(nullptr) && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE);

  if (impl_->restart) {
    // The kernel gives the arguments one after another, each ended by a NUL byte.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // For the 7 bytes "app", NUL, "-v", NUL: the first NUL is at 3, giving "app"; the next search
    // starts at 4 and finds 6, giving "-v"; start becomes 7 and the loop ends. Empty arguments are
    // kept.
    for (std::size_t start = 0; start < all.size();) {
      const auto end = all.find('\0', start);
      args.push_back(all.substr(start, end - start));
      // Without this break, adding 1 to npos would wrap to 0 and start the walk over.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // These pointers lead into the strings of args, which must stay unchanged until execv; the
    // null pointer marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Ignored signals, the signal mask and descriptors without close-on-exec survive an exec, so
    // this has to come before it.
    fw::reset_signals_for_exec();
    fw::close_descriptors_on_exec();
    ::execv("/proc/self/exe", argv.data());
    // Reached only when execv fails, since on success it does not return.
    log_line(fmt::format("restarting: {}", std::strerror(errno)));
    return 1;
  }
  return impl_->exit_code;
}

void App::exit(int code) {
  post([this, code] {
    impl_->exit_code = code;
    // The loop pointer is null outside run(), and a closure that runs then has nothing to quit.
    if (impl_->loop) g_main_loop_quit(static_cast<GMainLoop*>(impl_->loop));
  });
}

void App::restart() {
  post([this] {
    // run() looks at this flag before the exit code, so a restart takes precedence over a code set
    // by exit().
    impl_->restart = true;
    impl_->exit_code = 0;
    if (impl_->loop) g_main_loop_quit(static_cast<GMainLoop*>(impl_->loop));
  });
}

void App::post(std::function<void()> fn) { impl_->queue->post(std::move(fn)); }

std::expected<void, std::string> App::wait_on_main(std::function<void()> fn, std::chrono::milliseconds timeout) {
  // Waiting here for the main queue would block the very thread that empties it, so the function
  // runs in place and the timeout plays no part.
  if (is_main_thread()) {
    if (!run_guarded("main-thread call", fn)) return std::unexpected(std::string("main-thread call failed: uncaught exception"));
    return {};
  }
  if (impl_->stopping.load()) return std::unexpected(std::string("the main loop has stopped"));
  Impl* impl = impl_.get();
  // The first predicate turns true when shut_down begins, the second when it has finished serving
  // the main context.
  return call_and_wait(
      *impl_->queue, std::move(fn), timeout, [impl] { return impl->stopping.load(); },
      [impl] { return impl->main_gone.load(); });
}

void App::spawn(std::function<void()> task) {
  asio::post(*impl_->tasks, [task = std::move(task)] { run_guarded("task", task); });
}

void App::spawn_blocking(std::function<void()> task) {
  asio::post(*impl_->blocking, [task = std::move(task)] { run_guarded("blocking task", task); });
}

void App::spawn_at(std::chrono::steady_clock::time_point at, std::function<void()> task) {
  post_at(*impl_->tasks, at, [task = std::move(task)] { run_guarded("timed task", task); });
}

const std::string& App::origin() const { return impl_->origin; }

void App::set_file_provider(FileProvider provider) {
  std::lock_guard lock(impl_->provider_mutex);
  impl_->provider = std::move(provider);
}

AssetScope& App::asset_scope() { return impl_->scope; }
void App::set_invoke_handler(InvokeHandler handler) { impl_->invoke_handler = std::move(handler); }
// Registering a namespace again replaces its handler, the built-in ones from create() included.
void App::register_plugin(std::string ns, InvokeHandler handler) { impl_->plugins[std::move(ns)] = std::move(handler); }
void App::set_access_check(AccessCheck check) { impl_->access_check = std::move(check); }
void App::set_opener(Opener opener) { impl_->opener = std::move(opener); }
void App::set_file_dialog_observer(FileDialogObserver observer) { impl_->file_dialog_observer = std::move(observer); }
void App::set_file_dialog_stand_in(FileDialogStandIn stand_in) { impl_->file_dialog_stand_in = std::move(stand_in); }
void App::set_file_drop_observer(FileDropObserver observer) { impl_->file_drop_observer = std::move(observer); }
void App::set_web_process_observer(std::function<void(const std::string& label, WebProcessEnd end)> observer) {
  impl_->web_process_observer = std::move(observer);
}
void App::set_microphone_check(std::function<bool()> check) { impl_->microphone_check = std::move(check); }

Window* App::window(std::string_view label) const {
  const auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.get();
}

std::vector<std::string> App::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, window] : impl_->windows) out.push_back(label);
  return out;
}

void App::emit(std::string event, fw::json::Value payload) { emit_text(std::move(event), fw::json::write(payload)); }

void App::emit(std::string event, fw::json::OrderedValue payload) {
  emit_text(std::move(event), fw::json::write(payload));
}

// Both emit overloads arrive here with the payload already written as text, so the key order of an
// OrderedValue is settled before posting.
void App::emit_text(std::string event, std::string payload_json) {
  if (!is_valid_event_name(event)) {
    log_line(fmt::format("emit: invalid event name \"{}\"", event));
    return;
  }
  post([this, event = std::move(event), payload_json = std::move(payload_json)] {
    const std::string script = event_dispatch_script(impl_->options.api_name, event, payload_json);
    for (const auto& [label, window] : impl_->windows) {
      // Tested when the closure runs, not when emit is called, because a window may have moved to
      // another origin in between.
      if (!window->web_view() || !is_same_origin(window->url(), impl_->origin)) continue;
      webkit_web_view_evaluate_javascript(window->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    }
  });
}

void App::emit_to(std::string label, std::string event, fw::json::Value payload) {
  if (!is_valid_event_name(event)) {
    log_line(fmt::format("emit: invalid event name \"{}\"", event));
    return;
  }
  post([this, label = std::move(label), event = std::move(event), payload = std::move(payload)] {
    // The window is looked up on the main thread at delivery; if it has closed by then, the event
    // is dropped silently.
    Window* w = window(label);
    if (!w || !w->web_view() || !is_same_origin(w->url(), impl_->origin)) return;
    const std::string script = event_dispatch_script(impl_->options.api_name, event, fw::json::write(payload));
    webkit_web_view_evaluate_javascript(w->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

bool App::emit_to_now(std::string_view label, std::string_view event, const fw::json::Value& payload) {
  if (!is_valid_event_name(event)) {
    log_line(fmt::format("emit: invalid event name \"{}\"", event));
    return false;
  }
  Window* w = window(label);
  if (!w || !w->web_view() || !is_same_origin(w->url(), impl_->origin)) return false;
  const std::string script = event_dispatch_script(impl_->options.api_name, std::string(event), fw::json::write(payload));
  webkit_web_view_evaluate_javascript(w->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  // True means the script was handed to WebKit; its outcome in the page is not waited for.
  return true;
}

bool App::listens(std::string_view label, std::string_view event) const {
  std::lock_guard lock(impl_->listen_mutex);
  const auto window = impl_->listeners.find(label);
  if (window == impl_->listeners.end()) return false;
  const auto it = window->second.find(std::string(event));
  // A count of 0 reads the same as no entry at all.
  return it != window->second.end() && it->second > 0;
}

// The callback is called once: at once when the window or its view is missing, otherwise later
// from WebKit's completion.
void App::evaluate(std::string_view label, const std::string& body, EvaluateCallback done) {
  Window* w = window(label);
  if (!w || !w->web_view()) {
    done(std::unexpected(fmt::format("evaluating a script: no window labelled {}", label)));
    return;
  }
  // The C interface carries only a plain pointer, so the callback lives on the heap until the
  // completion takes it back into a unique_ptr, which frees it on either return.
  auto* callback = new EvaluateCallback(std::move(done));
  webkit_web_view_call_async_javascript_function(
      w->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<EvaluateCallback> cb(static_cast<EvaluateCallback*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string text = error ? error->message : "unknown error";
          g_clear_error(&error);
          (*cb)(std::unexpected(std::move(text)));
          return;
        }
        // JSON has no undefined, so that result stays "null", as does a value that cannot be
        // written as JSON.
        std::string json = "null";
        if (!jsc_value_is_undefined(value)) {
          if (char* text = jsc_value_to_json(value, 0)) {
            json = text;
            g_free(text);
          }
        }
        g_object_unref(value);
        (*cb)(std::move(json));
      },
      callback);
}

std::expected<std::string, std::string> App::evaluate_wait(const std::string& label, const std::string& body,
                                                           std::chrono::milliseconds timeout) {
  // Blocking the main thread would stop the loop that has to run the script and deliver its
  // result.
  if (is_main_thread()) return std::unexpected(std::string("evaluate_wait: called on the main thread"));
  struct Wait {
    std::mutex mutex;
    std::condition_variable cv;
    bool cancelled = false;  // the caller gave up before the script was started
    std::optional<std::expected<std::string, std::string>> result;
  };
  if (impl_->stopping.load()) return std::unexpected(std::string("evaluating a script: the main loop has stopped"));
  // Held jointly by the caller and the closures, so a result that arrives after a timeout still
  // has somewhere to go.
  auto wait = std::make_shared<Wait>();
  post([this, wait, label, body] {
    {
      // The lock is released before evaluate, because evaluate calls back at once when there is no
      // window, and that callback takes the same mutex.
      std::lock_guard lock(wait->mutex);
      if (wait->cancelled) return;
    }
    evaluate(label, body, [wait](std::expected<std::string, std::string> r) {
      std::lock_guard lock(wait->mutex);
      wait->result = std::move(r);
      wait->cv.notify_all();
    });
  });
  // Waits in short slices, so that a loop that has gone for good is noticed.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(wait->mutex);
  while (!wait->result) {
    const auto now = std::chrono::steady_clock::now();
    // Looks at main_gone and not at stopping: while shut_down still serves the main context, a
    // script already under way can deliver its result.
    if (now >= deadline || impl_->main_gone.load()) {
      wait->cancelled = true;
      return std::unexpected(std::string(now >= deadline ? "evaluating a script: timed out"
                                                         : "evaluating a script: the main loop has stopped"));
    }
    // With 120 ms left the waits are about 50, 50 and 20 ms, so the deadline is not overrun by a
    // whole slice. An early wake-up just tests the result again.
    wait->cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50), deadline - now));
  }
  return std::move(*wait->result);
}

}  // namespace webview
