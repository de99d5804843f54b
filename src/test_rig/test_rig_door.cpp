/*
 * Listens on a per-process Unix socket and answers each connection's one JSON request by running a
 * script in a web view or a registered probe. An accepting thread gives every client its own
 * detached thread, which runs serve, then answer; answer makes sure the window exists, builds an
 * async function body with page_script and evaluates it, again while the page is still loading.
 * Probes skip the window and go to the task pool. The function that opening returns reverses this:
 * it stops accepting first, then waits until the shared count of served connections is zero.
 */
#include "test_rig/test_rig_door.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "common/json.h"
#include "common/paths.h"
#include "diagnostics/native_log.h"
#include "test_rig/test_rig.h"
#include "shell/editor_labels.h"
#include "webview/app.h"

namespace fw {
namespace {

constexpr auto kCallTimeout = std::chrono::seconds(120);

std::filesystem::path door_socket_path() {
  auto state = paths::state_dir().value_or(paths::temp_dir());
  return state / "Framewell" / "test-rig" / fmt::format("{}.sock", getpid());
}

// A JSON string is also a JavaScript string literal, so text pasted into a script through this
// stays one value: a"b becomes "a\"b" and cannot end the literal early.
std::string js(std::string_view text) { return json::write(json::Value(std::string(text))); }

// The async function body run in the page. It waits (bounded) for the page API, then answers
// {"value": text} or {"error": text}.
std::string page_script(const json::Value& request) {
  // Two kinds of unreachable: the blank document's text contains "no longer reachable", which
  // answer looks for and tries again, while a missing page API is final. The wait for the API is
  // 400 × 25 ms, about 10 seconds.
  std::string body =
      "if (location.href === 'about:blank') return { unreachable: 'no longer reachable: not loaded yet' };\n"
      "for (let i = 0; i < 400 && !window.__FRAMEWELL__; i++) await new Promise(r => setTimeout(r, 25));\n"
      "const api = window.__FRAMEWELL__;\n"
      "if (!api) return { unreachable: 'the page has no page API' };\n";
  // The list exists before the await, so a second listen for the same name subscribes nothing and
  // no payload is stored twice.
  if (request.value("kind", "") == "listen") {
    // Collects the payloads of one event in the page until "events" takes them.
    body += fmt::format(
        "const store = window.__fwRigEvents || (window.__fwRigEvents = {{}});\n"
        "const name = {};\n"
        "if (!store[name]) {{ store[name] = []; await api.listen(name, (e) => store[name].push(e.payload)); }}\n"
        "return {{ value: 'null' }};\n",
        js(request.value("event", "")));
    return body;
  }
  // splice(0) takes the payloads and empties the array in place, so it stays in the store and
  // collecting goes on. A name never listened to answers an empty list.
  if (request.value("kind", "") == "events") {
    body += fmt::format(
        "const list = (window.__fwRigEvents || {{}})[{}];\n"
        "return {{ value: JSON.stringify(list ? list.splice(0) : []) }};\n",
        js(request.value("event", "")));
    return body;
  }
  // Unlike the other kinds, the script goes in as code, not through js. The line feed after it
  // keeps a trailing line comment from swallowing the brace, and undefined, which JSON.stringify
  // cannot write, answers as null.
  if (request.value("kind", "") == "eval") {
    // The body of an async function; its awaited value is the answer.
    body += fmt::format(
        "try {{\n"
        "  const v = await (async () => {{ {}\n }})();\n"
        "  const t = JSON.stringify(v);\n"
        "  return {{ value: t === undefined ? 'null' : t }};\n"
        "}} catch (e) {{ return {{ error: String(e && e.message || e) }}; }}\n",
        request.value("script", ""));
    return body;
  }
  // An HTTP error status is still a value; an error means the fetch or the body read threw. The
  // body goes as base64, built in slices because apply passes every byte as an argument and
  // engines limit those: 70000 bytes take slices of 32768, 32768 and 4464.
  if (request.value("kind", "") == "fetch") {
    body += fmt::format(
        "try {{\n"
        "  const r = await fetch({}, {{ headers: {} }});\n"
        "  const bytes = new Uint8Array(await r.arrayBuffer());\n"
        "  const headers = {{}};\n"
        "  r.headers.forEach((v, k) => {{ headers[k.toLowerCase()] = v; }});\n"
        "  let bin = '';\n"
        "  for (let i = 0; i < bytes.length; i += 32768) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));\n"
        "  return {{ value: JSON.stringify({{ status: r.status, headers, length: bytes.length, base64: btoa(bin) }}) }};\n"
        "}} catch (e) {{ return {{ error: String(e) }}; }}\n",
        js(request.value("url", "")), json::write(request.value("headers", json::Value::object())));
    return body;
  }
  // raw wins over args and reaches the command as bytes. args must be JSON text; missing or not a
  // string, it counts as {}.
  std::string call;
  if (request.contains("raw") && request["raw"].is_string()) {
    call = fmt::format("api.invoke({}, Uint8Array.from(atob({}), c => c.charCodeAt(0)))",
                       js(request.value("command", "")), js(request["raw"].get<std::string>()));
  } else {
    const std::string args = request.contains("args") && request["args"].is_string()
                                 ? request["args"].get<std::string>()
                                 : std::string("{}");
    call = fmt::format("api.invokeJson({}, {})", js(request.value("command", "")), js(args));
  }
  body += fmt::format(
      "try {{ const v = await {}; const t = JSON.stringify(v); return {{ value: t === undefined ? 'null' : t }}; }}\n"
      "catch (e) {{ return {{ error: typeof e === 'string' ? e : String(e && e.message || e) }}; }}\n",
      call);
  return body;
}

// Makes sure a window of `label` exists: a label that is not open gets a hidden window on the
// bundle's index.html, except editor and parked-editor labels, which only their owner makes.
// Runs on the main thread.
std::expected<void, std::string> ensure_window(webview::App& app, const std::string& label) {
  auto made = app.call_on_main([&app, label]() -> std::expected<void, std::string> {
    if (app.window(label) != nullptr) return {};
    if (shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix) ||
        shell::parse_label_number_suffix(label, shell::kParkedEditorLabelPrefix)) {
      return std::unexpected(std::string("the window is not open"));
    }
    webview::WindowOptions options;
    options.label = label;
    options.url = "index.html";
    options.title = label;
    options.visible = false;
    auto window = app.create_window(options);
    if (!window) return std::unexpected(window.error());
    return {};
  });
  // Two layers: the outer error means the main-thread call itself failed, the inner one is what
  // the lambda answered.
  if (!made) return std::unexpected(made.error());
  return *made;
}

// Runs the probe on the task pool and waits for it (bounded like a call).
std::string answer_probe(webview::App& app, const json::Value& request) {
  const std::string name = request.value("name", "");
  auto probe = find_test_probe(name);
  if (!probe) return json::write(json::Value{{"error", "no test probe " + name}});
  const json::Value args = request.contains("args") ? request["args"] : json::Value::object();
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::expected<json::Value, std::string>> result;
  };
  // Shared with the task, because after a timeout this function returns while the probe may still
  // be running and has yet to store its result.
  auto slot = std::make_shared<Slot>();
  app.spawn([probe = std::move(*probe), args, slot] {
    std::expected<json::Value, std::string> result = std::unexpected(std::string("the probe failed"));
    try {
      result = probe(args);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string("the probe failed: ") + e.what());
    }
    std::lock_guard lock(slot->mutex);
    slot->result = std::move(result);
    slot->done.notify_all();
  });
  std::unique_lock lock(slot->mutex);
  if (!slot->done.wait_for(lock, kCallTimeout, [&] { return slot->result.has_value(); }))
    return json::write(json::Value{{"unreachable", "the probe " + name + " did not answer in time"}});
  if (!*slot->result) return json::write(json::Value{{"error", slot->result->error()}});
  // Written twice, since the protocol's value is JSON text inside the JSON line: a probe's true
  // goes out as {"value":"true"}.
  return json::write(json::Value{{"value", json::write(**slot->result)}});
}

std::string answer(webview::App& app, std::string_view line) {
  auto request = json::parse(line);
  if (!request || !request->is_object()) return R"({"unreachable":"the request is not a JSON object"})";
  if (request->value("kind", "") == "probe") return answer_probe(app, *request);
  const std::string label = request->value("window", "main");
  if (auto made = ensure_window(app, label); !made) {
    return json::write(json::Value{{"unreachable", "no page for window " + label + ": " + made.error()}});
  }
  // A page that is still loading drops the call ("… no longer reachable"), or the call meets the
  // blank document before the page's own: try again, bounded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto result = app.evaluate_wait(label, page_script(*request), kCallTimeout);
  const auto loading = [](const std::expected<std::string, std::string>& r) {
    if (!r) return r.error().find("no longer reachable") != std::string::npos;
    const auto answer = json::parse(*r);
    return answer && answer->is_object() && answer->value("unreachable", "").find("no longer reachable") != std::string::npos;
  };
  // The deadline is checked only between attempts, so one begun at 29 s may still use its full 120
  // s.
  while (loading(result) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    result = app.evaluate_wait(label, page_script(*request), kCallTimeout);
  }
  if (!result) return json::write(json::Value{{"unreachable", result.error()}});
  auto parsed = json::parse(*result);
  if (!parsed || !parsed->is_object()) return json::write(json::Value{{"unreachable", "bad page answer: " + *result}});
  return json::write(*parsed);
}

void serve(webview::App& app, int client) {
  ucred peer{};
  socklen_t len = sizeof peer;
  // The kernel fills in the peer's credentials, so the client cannot state another uid; other
  // users are disconnected without a reply.
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
    close(client);
    return;
  }
  std::string line;
  char buffer[4096];
  while (line.find('\n') == std::string::npos) {
    const ssize_t n = read(client, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  // Only the first line counts, later bytes are dropped. A client that closes its sending side
  // without a line feed is answered on what it sent.
  if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  std::string reply = answer(app, line) + "\n";
  std::size_t off = 0;
  while (off < reply.size()) {
    const ssize_t n = write(client, reply.data() + off, reply.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  close(client);
}

// A global because the atexit handler is a plain function pointer and can capture nothing.
std::string g_socket_path;

}  // namespace

std::function<void()> open_test_rig_door(webview::App& app) {
  const auto socket_path = door_socket_path();
  std::error_code ec;
  std::filesystem::create_directories(socket_path.parent_path(), ec);
  chmod(socket_path.parent_path().c_str(), 0700);
  // A file left under a reused pid would make bind fail with the address in use.
  unlink(socket_path.c_str());

  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the final NUL, so with Linux's 108 bytes a path of 107 is the longest
  // that fits; cutting it would bind another name.
  if (listener < 0 || socket_path.native().size() >= sizeof address.sun_path) {
    write_log_line(kCoreLogSource, "warn", std::nullopt, "test rig door: cannot open " + socket_path.string());
    if (listener >= 0) close(listener);
    return {};
  }
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  // Mask 0177 makes bind create the socket as 0600 from the start. The mask belongs to the whole
  // process, so it is put back at once.
  const mode_t old_mask = umask(0177);
  const bool bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(old_mask);
  if (!bound || listen(listener, 16) != 0) {
    write_log_line(kCoreLogSource, "warn", std::nullopt,
                   fmt::format("test rig door: cannot listen on {}: {}", socket_path.string(), std::strerror(errno)));
    close(listener);
    return {};
  }
  g_socket_path = socket_path.string();
  std::atexit([] { unlink(g_socket_path.c_str()); });

  // Connections being served; the quit step waits for them (bounded by the quit sequence).
  struct Serving {
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
  };
  auto serving = std::make_shared<Serving>();
  auto accepting = std::make_shared<std::thread>([&app, listener, serving] {
    for (;;) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      {
        std::lock_guard lock(serving->mutex);
        // Counted before the serving thread starts: once the accepting thread is joined, the count
        // can only fall, which the quit step's wait relies on.
        ++serving->count;
      }
      std::thread([&app, client, serving] {
        serve(app, client);
        std::lock_guard lock(serving->mutex);
        if (--serving->count == 0) serving->idle.notify_all();
      }).detach();
    }
  });
  // Call it once, as a second join would throw. The listener is closed only after the join, since
  // a descriptor number freed earlier could be reused while accept still works on it.
  return [listener, accepting, serving] {
    ::shutdown(listener, SHUT_RDWR);  // accept fails from now on
    accepting->join();
    ::close(listener);
    unlink(g_socket_path.c_str());
    std::unique_lock lock(serving->mutex);
    serving->idle.wait(lock, [&] { return serving->count == 0; });
  };
}

}  // namespace fw
