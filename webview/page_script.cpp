/*
 * Builds the JavaScript that links a page to the native core, and the short scripts that later
 * push events into it. page_api_script fills a fixed template with its settings; run in the page,
 * the result defines one frozen object whose calls go out over the message channel as JSON text,
 * or by POST when the arguments are raw bytes. Events travel the other way: event_dispatch_script
 * calls __dispatch on that object, so both functions must be given the same api name. The C++ side
 * keeps no state, since the listeners live inside the page.
 */
#include "webview/page_script.h"

#include <fmt/format.h>

#include "common/json.h"

namespace webview {
namespace {

// Writes the text as a JSON string, quotes and escapes included, which is also a JavaScript
// literal: a"b becomes "a\"b". The placeholders in the template therefore stand without quotes of
// their own.
std::string js_string(std::string_view text) { return fw::json::write(fw::json::Value(std::string(text))); }

// The second test in the guard makes a repeated injection leave the first object and its listeners
// in place. The first character of a channel reply picks its form: 'j[1,2]' resolves to the array,
// 'eno' rejects with 'no', and 'b' carries a token with which the bytes are fetched by a second
// request. dispatch walks a copy of the handler set, so a handler may unlisten while it runs; it
// parses the payload anew per handler, so that one cannot alter what the next receives, and it
// logs an exception so that the remaining handlers still run.
constexpr const char* kTemplate = R"JS((function () {
  'use strict';
  const NAME = @NAME@, ORIGIN = @ORIGIN@, IPC = @IPC@, KEY = @KEY@, LABEL = @LABEL@, MEDIA = @MEDIA@;
  if (location.protocol + '//' + location.host !== ORIGIN || Object.prototype.hasOwnProperty.call(window, NAME)) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[@HANDLER@];
  const listeners = new Map();
  let nextId = 1;

  function decode(reply) {
    if (typeof reply === 'string') {
      if (reply[0] === 'j') return JSON.parse(reply.slice(1));
      if (reply[0] === 'e') throw reply.slice(1);
      if (reply[0] === 'b') return fetchReply(reply.slice(1));
    }
    throw 'invalid reply from the core';
  }
  async function fetchReply(token) {
    const response = await fetch(IPC + '.reply/' + token, { method: 'POST', headers: { 'Framewell-Invoke-Key': KEY } });
    if (response.headers.get('Framewell-Reply') === 'bytes') return response.arrayBuffer();
    throw await response.text();
  }
  function invokeJson(cmd, argsText) {
    if (!channel) return Promise.reject('the invoke channel is not available');
    return channel.postMessage(JSON.stringify({ cmd: String(cmd), key: KEY, args: String(argsText) })).then(decode);
  }
  async function invokeRaw(cmd, bytes) {
    const response = await fetch(IPC + encodeURIComponent(String(cmd)), {
      method: 'POST', body: bytes, headers: { 'Framewell-Invoke-Key': KEY, 'Content-Type': 'application/octet-stream' },
    });
    const kind = response.headers.get('Framewell-Reply');
    if (kind === 'bytes') return response.arrayBuffer();
    const text = await response.text();
    if (kind === 'json') return JSON.parse(text);
    throw text;
  }
  function invoke(cmd, args) {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) return invokeRaw(cmd, args);
    return invokeJson(cmd, JSON.stringify(args === undefined ? {} : args));
  }
  async function listen(event, handler) {
    if (typeof handler !== 'function') throw 'listen: the handler is not a function';
    const id = nextId++;
    // In place before the core hears of it: an event sent once the core knows finds the handler.
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (e) {
      const set = listeners.get(event);
      if (set) { set.delete(id); if (set.size === 0) listeners.delete(event); }
      throw e;
    }
    return id;
  }
  async function unlisten(event, id) {
    const set = listeners.get(event);
    if (set) { set.delete(id); if (set.size === 0) listeners.delete(event); }
    await invoke('plugin:event|unlisten', { event, eventId: id });
  }
  function dispatch(event, payloadText) {
    const set = listeners.get(event);
    if (!set) return;
    for (const [id, handler] of Array.from(set)) {
      try { handler({ event, id, payload: JSON.parse(payloadText) }); } catch (e) { console.error(e); }
    }
  }
  // The media player cannot load custom schemes: media elements take asset files from the relay.
  if (MEDIA) {
    const ASSET = 'asset://localhost/';
    const toRelay = (v) => { const s = String(v); return s.startsWith(ASSET) ? MEDIA + s.slice(ASSET.length) : s; };
    const toAsset = (s) => (typeof s === 'string' && s.startsWith(MEDIA) ? ASSET + s.slice(MEDIA.length) : s);
    const isMedia = (el) => el instanceof HTMLMediaElement || el instanceof HTMLSourceElement;
    const wrap = (proto, name, settable) => {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      if (!d || !d.get) return;
      Object.defineProperty(proto, name, {
        configurable: true, enumerable: d.enumerable,
        get() { return toAsset(d.get.call(this)); },
        set: settable && d.set ? function (v) { d.set.call(this, toRelay(v)); } : undefined,
      });
    };
    wrap(HTMLMediaElement.prototype, 'src', true);
    wrap(HTMLSourceElement.prototype, 'src', true);
    wrap(HTMLMediaElement.prototype, 'currentSrc', false);
    const setAttribute = Element.prototype.setAttribute, getAttribute = Element.prototype.getAttribute;
    Element.prototype.setAttribute = function (name, value) {
      if (isMedia(this) && String(name).toLowerCase() === 'src') value = toRelay(value);
      return setAttribute.call(this, name, value);
    };
    // Markup parsed in the document without the setters (static HTML, innerHTML): the failed asset
    // load is retried through the relay, and its error never reaches the page's own listeners.
    window.addEventListener('error', (event) => {
      const el = event.target;
      if (!isMedia(el)) return;
      const raw = getAttribute.call(el, 'src');
      if (!raw || !raw.startsWith(ASSET)) return;
      event.stopImmediatePropagation();
      setAttribute.call(el, 'src', toRelay(raw));
      const media = el instanceof HTMLSourceElement ? el.parentElement : el;
      if (media instanceof HTMLMediaElement) media.load();
    }, true);
  }
  Object.defineProperty(window, NAME, {
    value: Object.freeze({
      invoke, invokeJson, listen, unlisten,
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload }),
      emitTo: (target, event, payload) =>
        invoke('plugin:event|emit_to', { target, event, payload: payload === undefined ? null : payload }),
      convertFileSrc: (path) => 'asset://localhost/' + encodeURIComponent(String(path)),
      label: LABEL,
      __dispatch: dispatch,
    }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

}  // namespace

// Replaces the placeholders by hand rather than with fmt, whose syntax would need the many braces
// of the template doubled.
std::string page_api_script(const PageScriptConfig& c) {
  // No token is a prefix of another, so the order of this table does not matter. A new placeholder
  // in the template needs an entry here: left as it is, its "@" would be a syntax error and the
  // page would get no API object at all.
  const std::pair<std::string_view, std::string> fields[] = {
      {"@NAME@", js_string(c.api_name)}, {"@ORIGIN@", js_string(c.origin)},
      {"@IPC@", js_string(c.ipc_base)},  {"@KEY@", js_string(c.invoke_key)},
      {"@LABEL@", js_string(c.label)},   {"@HANDLER@", js_string(c.handler_name)},
      {"@MEDIA@", js_string(c.media_base)},
  };
  // One pass over the template, so that no inserted value is scanned again.
  const std::string_view source = kTemplate;
  std::string out;
  std::size_t i = 0;
  while (i < source.size()) {
    bool replaced = false;
    for (const auto& [token, value] : fields) {
      // substr shortens itself near the end of the template, so the comparison there fails instead
      // of reading past it. With api_name "api", "NAME = @NAME@" becomes "NAME = "api"", and i
      // moves on by the six characters of the token, not by the length of the value.
      if (source.substr(i, token.size()) == token) {
        out += value;
        i += token.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(source[i++]);
  }
  return out;
}

// Compares with explicit ASCII ranges, so the result does not depend on the locale and the bytes
// of non-ASCII UTF-8 letters are refused. "app:file/open-1" passes; "a.b" and "a b" do not.
bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The payload goes in as a string literal holding JSON text, because dispatch parses it itself:
// {"n":1} is passed as "{\"n\":1}". Text that is not JSON makes that parse throw for each
// listener, which shows up only in the page's console. In a page without the API object the script
// does nothing.
std::string event_dispatch_script(const std::string& api_name, std::string_view event, const std::string& payload_json) {
  return fmt::format("(function(){{const api=window[{}];if(api)api.__dispatch({},{});}})();", js_string(api_name),
                     js_string(event), js_string(payload_json));
}

}  // namespace webview
