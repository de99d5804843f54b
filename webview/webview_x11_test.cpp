// A real WebKitGTK web view on a page of the test provider: the invoke channel, events, the asset
// protocol and the navigation policy, end to end. Needs an X server (run under the e2e rig).
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "webview/app.h"
#include "webview/main_loop_test_support.h"
#include "webview/uri.h"

namespace webview {
namespace {

namespace fs = std::filesystem;
using fw::json::Value;
using namespace std::chrono_literals;


// State of the whole suite, reached through the global `shared` by the tests and by the callbacks
// installed in the App. It exists from SetUpTestSuite to TearDownTestSuite, so whatever one test
// changes here is seen by the tests after it.
struct Shared {
  std::unique_ptr<App> app;
  std::vector<std::string> opened;  // addresses handed to the opener
  int handled = 0;                  // application commands that reached the handler
  fs::path files;                   // folder in the asset scope
  fs::path outside;                 // folder outside it
  std::string data;                 // contents of files/clip.bin
};
Shared* shared = nullptr;

using test_support::pump_until;

// Runs `body` (an async function body) in window `label`; its JSON result or error text.
std::expected<std::string, std::string> eval(const std::string& label, const std::string& body) {
  // Two layers: the outer optional is empty until the callback has run, the inner expected tells a
  // script's result from its error. The answer arrives while pump_until runs the main loop, so
  // this call blocks the test but not the web view.
  std::optional<std::expected<std::string, std::string>> result;
  shared->app->evaluate(label, body, [&](std::expected<std::string, std::string> r) { result = std::move(r); });
  if (!pump_until([&] { return result.has_value(); })) return std::unexpected(std::string("evaluation timed out"));
  return *result;
}

// Parses the result of eval. A script error or bad JSON is recorded as a non-fatal failure and
// yields a default Value, so the calling test goes on and its own comparison usually fails as
// well.
Value eval_json(const std::string& label, const std::string& body) {
  const auto text = eval(label, body);
  EXPECT_TRUE(text) << (text ? "" : text.error()) << "\n in: " << body;
  if (!text) return Value();
  auto v = fw::json::parse(*text);
  EXPECT_TRUE(v) << *text;
  return v ? *v : Value();
}

// Opens a window on the bundle's page and waits until its page API exists.
Window* open_page(const std::string& label, bool visible = false) {
  WindowOptions o;
  o.label = label;
  o.url = "index.html";
  o.visible = visible;
  auto w = shared->app->create_window(o);
  EXPECT_TRUE(w) << (w ? "" : w.error());
  if (!w) return nullptr;
  // create_window returns before the page has loaded, so the page is asked again and again. An
  // evaluation that fails meanwhile counts as not ready. Results are JSON text, which is why the
  // string to compare with carries its own quotes.
  const bool ready = pump_until([&] {
    const auto r = eval(label, "return typeof window.__FRAMEWELL__;");
    return r && *r == "\"object\"";
  });
  EXPECT_TRUE(ready) << "page API of " << label << " never appeared";
  // The window is returned even when the page API did not appear; the failure is recorded above.
  // Null means that the window could not be created.
  return *w;
}

// The application's side of the invoke channel: each command name exercises one way of answering,
// namely JSON, bytes, a late answer from another thread, a rejection, and no answer.
void application_commands(Invocation inv) {
  // Counted before the command is looked at, so an unchanged count proves that a refused call
  // never got this far.
  ++shared->handled;
  const Value* args = inv.json();
  if (inv.command == "echo") {
    // 3 and 3.0 may compare equal as numbers, so echo also reports the kind of each argument as it
    // arrived. The float test comes first, the integer test next, and the other kinds use their
    // type name.
    Value kinds = Value::object();
    for (const auto& [key, v] : args->items())
      kinds[key] = v.is_number_float() ? "float" : v.is_number_integer() ? "integer" : v.type_name();
    inv.responder.resolve(Value{{"kinds", kinds}, {"label", inv.label}, {"args", *args}});
  } else if (inv.command == "raw_sum" && inv.bytes()) {
    // Reached only with a raw body; raw_sum called with JSON arguments falls through to the "not
    // found" rejection at the end.
    int sum = 0;
    for (auto b : *inv.bytes()) sum += b;
    inv.responder.resolve(Value{{"length", inv.bytes()->size()}, {"sum", sum}});
  } else if (inv.command == "bytes_back") {
    inv.responder.resolve_bytes({1, 2, 3, 255});
  } else if (inv.command == "later") {
    // Answered from the task pool, after the handler returned.
    shared->app->spawn([responder = inv.responder] { responder.resolve(Value("from the pool")); });
  } else if (inv.command == "fail") {
    inv.responder.reject("boom: it failed");
  } else if (inv.command == "drop") {
    // no answer
  } else {
    inv.responder.reject("Command " + inv.command + " not found");
  }
}

// One second of a 440 Hz tone: 8000 Hz, mono, 16-bit PCM in a RIFF/WAVE file.
void write_tone(const fs::path& path) {
  constexpr std::uint32_t rate = 8000, samples = 8000;
  std::string out;
  // RIFF numbers are little-endian, so the lowest byte goes first: 8000 is 0x1F40 and is written
  // as 40 1F 00 00. Shifting does this whatever the byte order of the machine.
  const auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  const auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  out += "RIFF";
  // The RIFF size leaves out the first 8 bytes: 36 bytes of remaining header plus 16000 of
  // samples. The whole file is therefore 16044 bytes, the total that the media test expects in a
  // content-range.
  u32(36 + samples * 2);
  out += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // channels
  u32(rate);
  // Bytes per second: 8000 samples of 2 bytes in one channel, 16000. The two fields after it are
  // the bytes per sample frame and the bits per sample.
  u32(rate * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(samples * 2);
  // The division counts half periods, and odd and even ones get opposite signs, which makes a
  // square wave. For i = 9 it is 7920 / 8000 = 0, for i = 10 it is 8800 / 8000 = 1, so the sign
  // first flips after ten samples.
  for (std::uint32_t i = 0; i < samples; ++i)
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * ((i * 440 * 2 / rate) % 2 ? 1 : -1))));
  std::ofstream(path, std::ios::binary) << out;
}

// Runs every test against one App and one "main" window, both made once for the suite. A test that
// replaces a handler, fills `opened` or widens the asset scope must restore or allow for it, and
// windows a test opens are destroyed by that test so that their labels are free again.
class WebviewX11 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared = new Shared;
    const auto key = generate_invoke_key();
    ASSERT_TRUE(key);
    AppOptions options;
    options.invoke_key = *key;
    auto app = App::create(options);
    ASSERT_TRUE(app) << app.error();
    shared->app = std::move(*app);
    App& a = *shared->app;
    // Answers any path with the same small page, so "index.html" needs no file on disk. The extra
    // header is there for the test that reads it back from the page.
    a.set_file_provider([](const SchemeRequest& req) {
      Response r;
      r.mime = "text/html";
      const std::string page = "<!doctype html><html><body><p id=p>test page</p></body></html>";
      r.body.assign(page.begin(), page.end());
      r.headers.emplace_back("X-Provider-Header", "present");
      return r;
    });
    a.set_invoke_handler(application_commands);
    // Records the address instead of launching anything, so that the navigation test can see what
    // would have been opened.
    a.set_opener([](const std::string& url) { shared->opened.push_back(url); });
    // Refuses by window label alone, whatever the command; windows whose label lacks this prefix
    // pass.
    a.set_access_check([](std::string_view label, std::string_view key) -> std::expected<void, std::string> {
      if (label.starts_with("parked-editor-")) return std::unexpected("Command " + std::string(key) + " not allowed by ACL");
      return {};
    });

    // The process id keeps test processes running at the same time out of each other's folder, and
    // the removal clears what an earlier process with the same id may have left.
    const fs::path root = fs::temp_directory_path() / ("webview-x11-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "files");
    fs::create_directories(root / "outside");
    // Gives neighbouring bytes different values, so a range that is off by one shows in its last
    // byte: byte 98 is 222 and byte 99 is 253. The pattern repeats after 256 bytes.
    for (int i = 0; i < 5000; ++i) shared->data.push_back(static_cast<char>((i * 31) & 0xff));
    std::ofstream(root / "files/clip.bin", std::ios::binary) << shared->data;
    std::ofstream(root / "outside/secret.txt") << "secret";
    write_tone(root / "files/tone.wav");
    write_tone(root / "outside/tone.wav");
    // canonical needs an existing path, so it follows the creation of the folders. It resolves
    // symbolic links, which keeps the scope's pattern and the paths used by the tests in one form
    // even when the temporary folder is a link.
    shared->files = fs::canonical(root / "files");
    shared->outside = fs::canonical(root / "outside");
    a.asset_scope().allow(shared->files.string() + "/**");

    // Comes last because loading the page already uses the file provider installed above.
    open_page("main");
  }
  static void TearDownTestSuite() {
    // `files` is a folder directly below the temporary root, so its parent is the root and both
    // folders go together.
    if (shared) fs::remove_all(shared->files.parent_path());
    delete shared;
    shared = nullptr;
  }
};

TEST_F(WebviewX11, InvokeRoundTripKeepsIntegersAndFloatsApart) {
  // The arguments are passed as JSON text because JavaScript has a single number type: an object
  // holding 3.0 would be written out as 3 and the difference lost before it left the page.
  const Value r = eval_json("main", R"(return await window.__FRAMEWELL__.invokeJson('echo', '{"a":3,"b":3.0,"c":"x"}');)");
  EXPECT_EQ(r["kinds"], (Value{{"a", "integer"}, {"b", "float"}, {"c", "string"}}));
  EXPECT_EQ(r["label"], "main");  // known from the web view, not from the body

  // A label among the arguments stays an ordinary argument. The handler's inv.label must still
  // name the window that made the call.
  const Value objects = eval_json("main", R"(return await window.__FRAMEWELL__.invoke('echo', {n: 3, label: 'forged'});)");
  EXPECT_EQ(objects["label"], "main");
  EXPECT_EQ(objects["args"]["n"], 3);

  EXPECT_EQ(eval_json("main", "return await window.__FRAMEWELL__.invoke('later', {});"), "from the pool");
  EXPECT_EQ(eval_json("main", "return await window.__FRAMEWELL__.label;"), "main");
}

TEST_F(WebviewX11, RejectionsCarryTheErrorText) {
  const auto rejected = [](const std::string& call) {
    // Turns a rejected promise into an ordinary result holding its text. A call that unexpectedly
    // succeeds yields 'resolved', which matches none of the expected texts.
    return eval_json("main", "try { await " + call + "; return 'resolved'; } catch (e) { return String(e); }");
  };
  EXPECT_EQ(rejected("window.__FRAMEWELL__.invoke('fail', {})"), "boom: it failed");
  // The handler returns without answering, yet the page's promise must settle instead of staying
  // pending.
  EXPECT_EQ(rejected("window.__FRAMEWELL__.invoke('drop', {})"), "drop: dropped without an answer");
  // An unknown plugin and an unknown command of a known plugin are told apart by their texts.
  EXPECT_EQ(rejected("window.__FRAMEWELL__.invoke('plugin:nope|x', {})"), "plugin nope not found");
  EXPECT_EQ(rejected("window.__FRAMEWELL__.invoke('plugin:window|nope', {})"), "Command plugin:window|nope not found");

  // With no handler installed the App itself must reject application commands. The handler is put
  // back below because the later tests use the same App.
  shared->app->set_invoke_handler({});
  EXPECT_EQ(rejected("window.__FRAMEWELL__.invoke('start_recording', {})"), "Command start_recording not found");
  shared->app->set_invoke_handler(application_commands);
}

TEST_F(WebviewX11, WrongOrMissingKeyIsRefusedBeforeAnythingRuns) {
  const int before = shared->handled;
  // Posts to the message handler directly, because the page API would add the right key by itself.
  // One message has a wrong key, the other has none.
  const Value json = eval_json("main", R"(
    const post = (m) => window.webkit.messageHandlers.__webview_invoke.postMessage(m);
    return [await post(JSON.stringify({cmd: 'echo', key: 'wrong', args: '{}'})),
            await post(JSON.stringify({cmd: 'echo', args: '{}'}))];)");
  // On this channel the error text comes back with an "e" in front; the fetch channel below
  // returns the same text bare and marks it by its Framewell-Reply header.
  EXPECT_EQ(json, (Value{"einvoke refused: the invoke key is missing or wrong",
                         "einvoke refused: the invoke key is missing or wrong"}));
  const Value raw = eval_json("main", R"(
    const r = await fetch('framewell-ipc://localhost/raw_sum', {method: 'POST', body: new Uint8Array([1]),
                                                              headers: {'Framewell-Invoke-Key': 'wrong'}});
    return [r.headers.get('Framewell-Reply'), await r.text()];)");
  EXPECT_EQ(raw, (Value{"error", "invoke refused: the invoke key is missing or wrong"}));
  EXPECT_EQ(shared->handled, before);
}

TEST_F(WebviewX11, RawBodiesAndByteAnswers) {
  // The sum 1 + 2 + 3 + 250 = 256 does not fit in a byte, so it also shows that the bytes are
  // added as unsigned values in a wider type.
  EXPECT_EQ(eval_json("main", "return await window.__FRAMEWELL__.invoke('raw_sum', new Uint8Array([1, 2, 3, 250]));"),
            (Value{{"length", 4}, {"sum", 256}}));
  // Sends an ArrayBuffer instead of a Uint8Array, and a megabyte of it. The zeros make the sum 0,
  // so the length is what proves that the body arrived whole.
  EXPECT_EQ(eval_json("main", "return await window.__FRAMEWELL__.invoke('raw_sum', new Uint8Array(1 << 20).buffer);"),
            (Value{{"length", 1 << 20}, {"sum", 0}}));
  // Bytes come back as an ArrayBuffer, not as a JSON array; the value 255 shows that they are read
  // unsigned.
  EXPECT_EQ(eval_json("main", R"(
    const b = await window.__FRAMEWELL__.invoke('bytes_back', {});
    return [b instanceof ArrayBuffer, Array.from(new Uint8Array(b))];)"),
            (Value{true, {1, 2, 3, 255}}));
}

TEST_F(WebviewX11, EventsReachPageListenersByWindow) {
  ASSERT_TRUE(open_page("other"));
  for (const char* label : {"main", "other"}) {
    // Awaiting listen makes sure that the listener is registered before the first event is emitted
    // below.
    eval_json(label, R"(
      window.__got = [];
      await window.__FRAMEWELL__.listen('ping', (e) => window.__got.push([e.event, e.payload]));
      return null;)");
  }
  shared->app->emit("ping", Value{{"n", 3}});
  shared->app->emit_to("other", "ping", Value("only other"));
  const auto got = [](const char* label) { return eval_json(label, "return window.__got;"); };
  // "other" is due two events and "main" one, so the wait is on the longer list before both are
  // compared.
  EXPECT_TRUE(pump_until([&] { return got("other").size() == 2; }));
  const Value first = Value::array({"ping", Value{{"n", 3}}});
  EXPECT_EQ(got("main"), Value::array({first}));
  EXPECT_EQ(got("other"), Value::array({first, Value::array({"ping", "only other"})}));

  // A page's emit goes through the "event" plugin to every page.
  eval_json("other", "await window.__FRAMEWELL__.emit('ping', [1]); return null;");
  // "main" held one event until now, since "only other" was not meant for it; the second can only
  // be the one emitted by the page of "other".
  EXPECT_TRUE(pump_until([&] { return got("main").size() == 2; }));
  EXPECT_EQ(got("main")[1], Value::array({"ping", Value::array({1})}));
  shared->app->window("other")->destroy();
  EXPECT_EQ(shared->app->window("other"), nullptr);
}

// An ordered payload reaches the page with its keys as inserted, not sorted.
TEST_F(WebviewX11, OrderedPayloadsKeepTheirKeyOrder) {
  // Object.keys is taken inside the page, as comparing the payloads themselves need not reveal a
  // changed order of keys.
  eval_json("main", R"(
    window.__keys = [];
    await window.__FRAMEWELL__.listen('ordered', (e) => window.__keys.push(Object.keys(e.payload)));
    return null;)");
  fw::json::OrderedValue payload = fw::json::OrderedValue::object();
  // Sorting would put "error" first, so this order of insertion cannot come out right by accident.
  payload["sessionId"] = 3;
  payload["stage"] = "complete";
  payload["error"] = nullptr;
  shared->app->emit("ordered", std::move(payload));
  const auto keys = [] { return eval_json("main", "return window.__keys;"); };
  EXPECT_TRUE(pump_until([&] { return keys().size() == 1; }));
  EXPECT_EQ(keys(), Value::array({Value::array({"sessionId", "stage", "error"})}));
}

TEST_F(WebviewX11, AccessCheckGuardsPluginCommandsOnly) {
  ASSERT_TRUE(open_page("parked-editor-1"));
  // The label has the prefix that the suite's access check refuses. The catch turns the rejection
  // into a result, and 'allowed' would reveal a call that got through.
  EXPECT_EQ(eval_json("parked-editor-1", R"(
    try { await window.__FRAMEWELL__.invoke('plugin:window|set_size', {width: 300, height: 200}); return 'allowed'; }
    catch (e) { return String(e); })"),
            "Command plugin:window|set_size not allowed by ACL");
  // The same window may still call an application command: echo does not pass through the access
  // check.
  EXPECT_EQ(eval_json("parked-editor-1", "return (await window.__FRAMEWELL__.invoke('echo', {})).label;"),
            "parked-editor-1");
  shared->app->window("parked-editor-1")->destroy();

  // The command refused above succeeds from "main", so the refusal came from the label. Reading
  // the size back shows that the command really ran.
  eval_json("main", "await window.__FRAMEWELL__.invoke('plugin:window|set_size', {width: 300, height: 200}); return 0;");
  EXPECT_EQ(eval_json("main", "return await window.__FRAMEWELL__.invoke('plugin:window|inner_size', {});"),
            (Value{{"width", 300.0}, {"height", 200.0}}));
}

TEST_F(WebviewX11, AssetProtocolStatusHeadersAndBytes) {
  // Fetches through the address that convertFileSrc makes and reduces the answer to a few fields.
  // An empty range string is falsy in JavaScript, so no Range header is sent and the whole file is
  // asked for.
  const std::string fetch_fn = R"(
    const get = async (path, range) => {
      const r = await fetch(window.__FRAMEWELL__.convertFileSrc(path), range ? {headers: {Range: range}} : {});
      const bytes = new Uint8Array(await r.arrayBuffer());
      return {status: r.status, range: r.headers.get('content-range'), length: bytes.length,
              first: bytes.length ? bytes[0] : null, last: bytes.length ? bytes[bytes.length - 1] : null,
              type: r.headers.get('content-type')};
    };)";
  const std::string clip = (shared->files / "clip.bin").string();
  const auto get = [&](const std::string& path, const std::string& range) {
    // Writing the path and range as JSON gives quoted and escaped strings that are valid
    // JavaScript literals too, so the paths need no escaping of their own.
    return eval_json("main", fetch_fn + "return await get(" + fw::json::write(Value(path)) + ", " +
                                 fw::json::write(Value(range)) + ");");
  };
  // char may be signed, while the page reads bytes as 0 to 255; without the cast a value such as
  // 253 would compare as -3.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(shared->data[i]); };

  Value r = get(clip, "");
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["length"], 5000);
  EXPECT_EQ(r["last"], byte(4999));
  EXPECT_EQ(r["type"], "application/octet-stream");

  // Both ends of a byte range are inclusive, so 0-99 is 100 bytes and the last of them is byte 99.
  r = get(clip, "bytes=0-99");
  EXPECT_EQ(r["status"], 206);
  EXPECT_EQ(r["range"], "bytes 0-99/5000");
  EXPECT_EQ(r["length"], 100);
  EXPECT_EQ(r["last"], byte(99));

  r = get(clip, "bytes=6000-");
  EXPECT_EQ(r["status"], 416);
  EXPECT_EQ(r["range"], "bytes */5000");

  // Outside the scope the answer is 403 with an empty body, whereas a missing file inside the
  // scope, further down, gives 404.
  r = get((shared->outside / "secret.txt").string(), "");
  EXPECT_EQ(r["status"], 403);
  EXPECT_EQ(r["length"], 0);

  r = get((shared->files / "missing.bin").string(), "");
  EXPECT_EQ(r["status"], 404);

  // The text of this path begins with the allowed folder but leads out of it through "..", so a
  // comparison of prefixes alone would let it through.
  r = get(shared->files.string() + "/../outside/secret.txt", "");
  EXPECT_EQ(r["status"], 403);

  // The scope grows at run time.
  shared->app->asset_scope().allow(shared->outside.string() + "/*.txt");
  // The new pattern covers *.txt only. The tone.wav in the same folder stays out of scope, which
  // the media test after this one depends on.
  EXPECT_EQ(get((shared->outside / "secret.txt").string(), "")["status"], 200);
}

// Media elements cannot load custom schemes in WebKitGTK; asset addresses on them reach the files
// through the loopback relay, with the scope still deciding what is served.
TEST_F(WebviewX11, MediaElementsPlayAssetAddresses) {
  // `settle` is called before an address is set, so neither event can be missed. It reports the
  // address twice: through the properties a page normally reads, and as the raw attribute, taken
  // from the <source> child when there is one.
  const std::string probe = R"(
    const settle = (el) => new Promise((resolve) => {
      el.addEventListener('loadedmetadata', () => resolve({duration: el.duration, src: el.src,
        currentSrc: el.currentSrc, raw: (el.querySelector('source') || el).getAttribute('src'), error: null}), {once: true});
      el.addEventListener('error', () => resolve({error: el.error ? el.error.code : -1, src: el.src}), {once: true});
    });
    const api = window.__FRAMEWELL__;)";
  const auto run = [&](const std::string& body) { return eval_json("main", probe + body); };
  const std::string tone = fw::json::write(Value((shared->files / "tone.wav").string()));
  const std::string outside = fw::json::write(Value((shared->outside / "tone.wav").string()));
  struct Case {
    std::string name, body;
  };
  // Four ways in which a page can give a media element its address; each must be noticed and
  // redirected. The element is set up differently in each, but all end by awaiting the same
  // `settle` promise.
  const Case ways[] = {
      {"src property", "const a = new Audio(); a.preload = 'metadata'; const s = settle(a); a.src = api.convertFileSrc(" +
                           tone + "); return await s;"},
      {"setAttribute", "const a = document.createElement('video'); a.preload = 'metadata'; const s = settle(a);"
                       "a.setAttribute('src', api.convertFileSrc(" + tone + ")); document.body.append(a); return await s;"},
      {"source child", "const a = document.createElement('audio'); a.preload = 'metadata';"
                       "const c = document.createElement('source'); c.src = api.convertFileSrc(" + tone + ");"
                       "const s = settle(a); a.append(c); document.body.append(a); return await s;"},
      {"parsed markup", "const d = document.createElement('div'); d.innerHTML = '<audio preload=metadata src=\"' +"
                        "api.convertFileSrc(" + tone + ") + '\"></audio>'; const a = d.firstChild; const s = settle(a);"
                        "document.body.append(d); return await s;"},
  };
  // The address the page wrote, built here independently of convertFileSrc. The properties must
  // still show it although the element loads from the relay.
  const std::string asset = "asset://localhost/" + percent_encode_component((shared->files / "tone.wav").string());
  for (const auto& c : ways) {
    SCOPED_TRACE(c.name);
    const Value r = run(c.body);
    EXPECT_TRUE(r["error"].is_null()) << fw::json::write(r);
    ASSERT_TRUE(r["duration"].is_number()) << fw::json::write(r);
    // 8000 samples at 8000 Hz last one second; a right duration proves that the file was fetched
    // and understood.
    EXPECT_NEAR(r["duration"].get<double>(), 1.0, 0.01);
    // Here the address sits on the child, so the audio element has no src of its own to compare.
    if (c.name != "source child") {
      EXPECT_EQ(r["src"], asset);
    }
    EXPECT_EQ(r["currentSrc"], asset);
    // The raw attribute shows the redirection that the properties hide: it holds the relay's
    // loopback address, whose port is not fixed.
    EXPECT_TRUE(r["raw"].is_string() && r["raw"].get<std::string>().starts_with("http://127.0.0.1:")) << fw::json::write(r);
  }

  // Outside the scope the relay refuses, like the scheme.
  const Value refused = run("const a = new Audio(); const s = settle(a); a.src = api.convertFileSrc(" + outside +
                            "); return await s;");
  EXPECT_EQ(refused["error"], 4) << fw::json::write(refused);  // MEDIA_ERR_SRC_NOT_SUPPORTED

  // The relay's ranged answers reach the page with their CORS headers, as the scheme's do.
  const Value ranged = run(R"(const a = new Audio(); a.src = api.convertFileSrc()" + tone + R"();
    const r = await fetch(a.getAttribute('src'), {headers: {Range: 'bytes=0-3'}});
    return {status: r.status, range: r.headers.get('content-range'), text: await r.text()};)");
  // The fetch goes to the raw attribute, so it is the relay that answers. Bytes 0 to 3 are the
  // "RIFF" mark, and 16044 is 44 bytes of header plus 16000 of samples.
  EXPECT_EQ(ranged["status"], 206);
  EXPECT_EQ(ranged["range"], "bytes 0-3/16044");
  EXPECT_EQ(ranged["text"], "RIFF");

  // Other addresses are left alone.
  const Value plain = run("const a = new Audio(); a.src = 'blob:nothing'; return {src: a.getAttribute('src')};");
  // The attribute reads back exactly as it was set, so an address of another scheme was not
  // rewritten.
  EXPECT_EQ(plain["src"], "blob:nothing");
}

TEST_F(WebviewX11, BuiltInFilesCarryTheProvidersHeaders) {
  // The relative address resolves against the bundle's origin, so the request ends at the suite's
  // file provider.
  EXPECT_EQ(eval_json("main", "return (await fetch('/index.html')).headers.get('x-provider-header');"), "present");
}

TEST_F(WebviewX11, NavigationNeverLeavesTheBundleOrigin) {
  // The list belongs to the whole suite, and the checks below compare its exact contents and size.
  shared->opened.clear();
  eval_json("main", "location.href = 'https://example.com/page'; return null;");
  ASSERT_TRUE(pump_until([] { return !shared->opened.empty(); }));
  EXPECT_EQ(shared->opened, std::vector<std::string>{"https://example.com/page"});

  // The file address is tried before the mailto one. Had it been handed to the opener, the wait
  // for exactly two entries or the check of the last one would fail.
  eval_json("main", "location.href = 'file:///etc/passwd'; return null;");
  eval_json("main", "location.href = 'mailto:someone@example.com'; return null;");
  ASSERT_TRUE(pump_until([] { return shared->opened.size() == 2; }));
  EXPECT_EQ(shared->opened.back(), "mailto:someone@example.com");
  // After three attempts to leave, the window must still report the bundle's address and hold the
  // original document.
  EXPECT_EQ(shared->app->window("main")->url(), "framewell://localhost/index.html");
  EXPECT_EQ(eval_json("main", "return document.getElementById('p').textContent;"), "test page");
}

TEST_F(WebviewX11, PagesOfOtherOriginsGetNoPageApi) {
  WindowOptions o;
  o.label = "blank";
  o.url = "about:blank";
  // Made without open_page, which would wait for a page API that must not appear here.
  ASSERT_TRUE(shared->app->create_window(o));
  pump_until([] { return shared->app->window("blank")->url() == "about:blank"; });
  EXPECT_EQ(eval_json("blank", "return typeof window.__FRAMEWELL__;"), "undefined");
  shared->app->window("blank")->destroy();

  // Only the address differs from the creation that succeeded above; a foreign https page is
  // refused already when the window is created.
  o.url = "https://example.com/";
  EXPECT_FALSE(shared->app->create_window(o));
}

TEST_F(WebviewX11, WindowOptionsShapeTheNativeWindow) {
  WindowOptions o;
  o.label = "fixed";
  o.url = "index.html";
  o.width = o.height = 100;
  // Equal minimum and maximum sizes together with `resizable` off leave 100x100 as the one
  // permitted size.
  o.min_width = o.min_height = o.max_width = o.max_height = 100;
  o.resizable = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.visible = true;
  auto w = shared->app->create_window(o);
  ASSERT_TRUE(w);
  // Showing and sizing a window take turns of the main loop, so both are waited for. The message
  // prints the last state seen if the time runs out.
  ASSERT_TRUE(pump_until([&] { return (*w)->is_visible() && (*w)->inner_size().width == 100; }))
      << (*w)->is_visible() << " " << (*w)->inner_size().width << "x" << (*w)->inner_size().height;
  EXPECT_EQ((*w)->inner_size().height, 100);
  EXPECT_FALSE((*w)->is_decorated());
  EXPECT_FALSE((*w)->is_resizable());
  EXPECT_TRUE((*w)->is_always_on_top());
  (*w)->set_ignore_cursor_events(true);
  (*w)->hide();
  // Checked without pumping the loop: hide must be reflected at once, and so must destroy in the
  // lookup below.
  EXPECT_FALSE((*w)->is_visible());
  (*w)->destroy();
  EXPECT_EQ(shared->app->window("fixed"), nullptr);
}

// Every window's content is an overlay: a page window's view is its main child, a plain window has
// no view, is listed and found by label like the others, and still closes through the same road.
TEST_F(WebviewX11, OverlayContentAndPlainWindows) {
  Window* page = open_page("with-view");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(GTK_IS_OVERLAY(page->content()));
  // Follows the widget tree down from the window: its single child is the overlay, and the
  // overlay's main child is the web view.
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(page->widget())), page->content());
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(page->content())), GTK_WIDGET(page->web_view()));

  WindowOptions o;
  o.label = "plain";
  o.title = "Plain";
  // Without a view there is nothing to load, so no url is set; the window later reports an empty
  // one.
  o.web_view = false;
  o.background_color = Rgba{0x1a, 0x1a, 0x1a, 255};
  o.visible = true;
  auto plain = shared->app->create_window(o);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(shared->app->window("plain"), *plain);
  const auto labels = shared->app->labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "plain"), labels.end());
  EXPECT_EQ((*plain)->web_view(), nullptr);
  ASSERT_TRUE(GTK_IS_OVERLAY((*plain)->content()));
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN((*plain)->content())), nullptr);
  EXPECT_EQ((*plain)->title(), "Plain");
  EXPECT_EQ((*plain)->url(), "");
  // Operations that need a view answer false on a plain window instead of failing hard.
  EXPECT_FALSE((*plain)->close_web_view());
  EXPECT_FALSE(shared->app->emit_to_now("plain", "ping", Value(nullptr)));
  ASSERT_TRUE(pump_until([&] { return (*plain)->is_visible(); }));

  // close only asks, unlike destroy, so the end is observed through the Destroyed event. The
  // handler refers to this local, and the wait below sees the window gone before the test returns.
  bool destroyed = false;
  (*plain)->add_event_handler([&](WindowEvent e) { destroyed = destroyed || e == WindowEvent::Destroyed; });
  (*plain)->close();
  ASSERT_TRUE(pump_until([&] { return destroyed; }));
  EXPECT_EQ(shared->app->window("plain"), nullptr);
  page->destroy();
}

// A close filter holds close requests back; the view can go (its web process ended first) while
// the window stays, and the emptied window still closes once the filter lets it.
TEST_F(WebviewX11, HeldBackClosesAndAClosedView) {
  Window* w = open_page("held");
  ASSERT_NE(w, nullptr);
  // The handler and the filter hold references to these locals, so the window has to be destroyed
  // before the test returns, which the last wait makes sure of.
  int requests = 0;
  bool allow = false;
  bool destroyed = false;
  w->add_event_handler([&](WindowEvent e) {
    if (e == WindowEvent::CloseRequested) ++requests;
    if (e == WindowEvent::Destroyed) destroyed = true;
  });
  w->set_close_filter([&] { return allow; });
  w->close();
  // The request is reported even though the filter refuses it; the window must then still be found
  // under its label.
  ASSERT_TRUE(pump_until([&] { return requests == 1; }));
  ASSERT_EQ(shared->app->window("held"), w);

  // A finished evaluation shows that the web process is running, so the termination below has
  // something to end.
  bool evaluated = false;
  shared->app->evaluate("held", "return 1;", [&](std::expected<std::string, std::string> r) { evaluated = r.has_value(); });
  ASSERT_TRUE(pump_until([&] { return evaluated; }));
  EXPECT_TRUE(w->terminate_web_process());
  // The first call removes the view and answers true. Repeating it, or ending the web process
  // again, answers false, since both need a view.
  EXPECT_TRUE(w->close_web_view());
  EXPECT_EQ(w->web_view(), nullptr);
  EXPECT_FALSE(w->close_web_view());
  EXPECT_FALSE(w->terminate_web_process());
  EXPECT_EQ(w->url(), "");
  std::optional<std::expected<std::string, std::string>> without_view;
  shared->app->evaluate("held", "return 1;", [&](std::expected<std::string, std::string> r) { without_view = r; });
  // No pumping here: with no view, evaluate must call back with an error before it returns, or a
  // caller would wait for nothing.
  ASSERT_TRUE(without_view.has_value());
  EXPECT_FALSE(*without_view);
  EXPECT_FALSE(shared->app->emit_to_now("held", "ping", Value(nullptr)));

  allow = true;
  w->close();
  ASSERT_TRUE(pump_until([&] { return destroyed; }));
  // One request was held back and one was let through; both were announced.
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(shared->app->window("held"), nullptr);
}

TEST_F(WebviewX11, MainThreadCallsWaitOrTimeOut) {
  App& app = *shared->app;
  std::optional<std::expected<int, std::string>> answer;
  // The closure gives 7 only when it runs on the main thread, so the answer proves where it ran as
  // well as that its value came back.
  std::thread caller([&] { answer = app.call_on_main([&] { return app.is_main_thread() ? 7 : -1; }); });
  // The loop has to run before the join: the caller is waiting for the main thread, and joining
  // first would leave each waiting for the other.
  ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
  caller.join();
  EXPECT_EQ(*answer, 7);

  // Nobody iterates the loop while this caller waits.
  std::expected<void, std::string> late;
  // Joining at once keeps the main thread from running its loop, so the 50 ms limit is the only
  // way for this call to end.
  std::thread waiter([&] { late = app.call_on_main([] {}, 50ms); });
  waiter.join();
  EXPECT_EQ(late.error(), "timed out waiting for the main thread");
  pump_until([] { return false; }, 100ms);  // the late closure still runs, harmlessly
}

}  // namespace
}  // namespace webview
