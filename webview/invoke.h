// The invoke channel's values: one Invocation per page call, answered once through its Responder.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "webview/response.h"

namespace webview {

// What a command answers: a JSON value (the page's promise resolves with it), raw bytes (the page
// receives an ArrayBuffer) or an error text (the promise rejects with that text).
struct Reply {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  fw::json::Value json;
  std::string json_text;  // when not empty: the JSON text sent instead of `json` (keeps its key order)
  Bytes bytes;
  std::string error;
};

// One-shot answer channel of an invocation. Copies share one state; the first answer wins and
// later ones are ignored (they answer false). When the last copy is dropped without an answer the
// page's promise is rejected with "<command>: dropped without an answer". Any thread.
class Responder {
 public:
  // `deliver` receives the one reply, on the thread that answers; it must carry it to the page.
  Responder(std::string command, std::function<void(Reply)> deliver);

  bool resolve(fw::json::Value value) const;
  bool resolve_bytes(Bytes bytes) const;
  // Resolves with a JSON text that is already written (for answers whose key order is fixed).
  bool resolve_json_text(std::string text) const;
  bool reject(std::string error) const;
  bool answer(Reply reply) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The text a JSON reply reaches the page as.
std::string json_reply_text(const Reply& reply);

using Body = std::variant<fw::json::Value, Bytes>;

// One call of a page. `label` is the calling window's label as the shell knows it from the web
// view (never from the body); `url` the page's address.
struct Invocation {
  std::string command;
  std::string label;
  std::string url;
  Body body;
  Responder responder;

  const fw::json::Value* json() const { return std::get_if<fw::json::Value>(&body); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&body); }
};

// Handlers run on the main thread; they may answer later from any thread.
using InvokeHandler = std::function<void(Invocation)>;

// (window label, "plugin:<ns>|<cmd>") -> allowed, or the refusal text for the page. Any thread.
using AccessCheck = std::function<std::expected<void, std::string>(std::string_view label, std::string_view key)>;

// A fresh per-launch invoke key: 16 bytes of system randomness as 20 characters of Z85.
std::expected<std::string, std::string> generate_invoke_key();

// A fresh token fit for an address path: 32 bytes of system randomness as 64 lowercase hex digits.
std::expected<std::string, std::string> generate_url_token();

// Compares two keys in time that depends only on their lengths.
bool keys_equal(std::string_view a, std::string_view b);

// "plugin:<ns>|<cmd>" -> {ns, cmd}; nothing for an application command.
struct PluginCommand {
  std::string ns;
  std::string command;
};
std::optional<PluginCommand> parse_plugin_command(std::string_view name);

// The text a page posts for a JSON invoke: {"cmd": text, "key": text, "args": JSON text}.
struct InvokeMessage {
  std::string command;
  std::string key;
  fw::json::Value args;
};
std::expected<InvokeMessage, std::string> parse_invoke_message(std::string_view text);

}  // namespace webview
