// One call of an application command from a page, as the web-view shell hands it to the router, and
// the one-shot responder through which its single answer goes back.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "common/command_args.h"
#include "common/json.h"

namespace fw::shell {

using Bytes = fw::command::Bytes;
// A JSON value (the page passed an arguments object) or a raw byte buffer (it passed a byte array).
using Body = fw::command::Body;

// A success: a JSON value, which resolves the page's promise, or raw bytes, which the page receives
// as an ArrayBuffer.
// A JSON value, raw bytes, or a JSON value whose objects keep their insertion order (answers whose
// member order is fixed).
using Reply = std::variant<json::Value, Bytes, json::OrderedValue>;
// A success, or an error text that rejects the page's promise unchanged.
using Answer = std::expected<Reply, std::string>;

inline Answer answer_null() { return Reply(json::Value(nullptr)); }
inline Answer answer_error(std::string text) { return std::unexpected(std::move(text)); }

// Delivers the answer of one invocation. Move-only; the first respond() goes to the sink and any later
// one is dropped, so a page never sees two answers. respond() may be called on any thread: the sink
// (the shell's) takes the answer to the page from there.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;

  Responder() = default;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept {
    sink_ = std::exchange(other.sink_, nullptr);
    return *this;
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void respond(Answer answer) {
    if (!sink_) return;
    Sink sink = std::exchange(sink_, nullptr);
    sink(std::move(answer));
  }

  // True until the answer has been given (false for a default-made or moved-from responder).
  bool can_respond() const { return static_cast<bool>(sink_); }

 private:
  Sink sink_;
};

struct Invocation {
  std::string command;       // the name the page invoked, unchecked
  std::string window_label;  // the calling web view's label, injected by the shell
  Body body;
  Responder responder;
};

}  // namespace fw::shell
