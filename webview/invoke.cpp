/*
 * Takes a page's invoke messages apart and carries the answer back. `parse_invoke_message` yields
 * the command, key and arguments; a `Responder` packs a result or an error into a `Reply` and
 * passes it to its `deliver` function. Copies of a responder share one `State`, whose `done` flag
 * lets only the first answer through. The remaining functions make random keys and tokens, compare
 * keys and split plugin command names.
 */
#include "webview/invoke.h"

#include <sys/random.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>

#include <fmt/format.h>

#include "common/z85.h"

namespace webview {

struct Responder::State {
  std::string command;
  std::function<void(Reply)> deliver;
  std::atomic<bool> done{false};

  // Runs when the last copy of the responder is gone. If none of them answered, the caller gets an
  // error instead of waiting for a reply that cannot come.
  ~State() {
    if (!done.exchange(true) && deliver) {
      Reply reply;
      reply.kind = Reply::Kind::Error;
      reply.error = command + ": dropped without an answer";
      // An exception leaving a destructor would end the process.
      try {
        deliver(std::move(reply));
      } catch (...) {
      }
    }
  }
};

Responder::Responder(std::string command, std::function<void(Reply)> deliver)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->deliver = std::move(deliver);
}

// The atomic exchange lets one of several racing threads deliver, and the others get false. True
// means the answer was used up, even if `deliver` threw.
bool Responder::answer(Reply reply) const {
  if (state_->done.exchange(true)) return false;
  try {
    state_->deliver(std::move(reply));
  } catch (...) {
  }
  return true;
}

bool Responder::resolve(fw::json::Value value) const {
  Reply r;
  r.json = std::move(value);
  return answer(std::move(r));
}

bool Responder::resolve_bytes(Bytes bytes) const {
  Reply r;
  r.kind = Reply::Kind::Bytes;
  r.bytes = std::move(bytes);
  return answer(std::move(r));
}

bool Responder::resolve_json_text(std::string text) const {
  Reply r;
  r.kind = Reply::Kind::Json;
  r.json_text = std::move(text);
  return answer(std::move(r));
}

// An empty `json_text` counts as not set, and `json` is written instead.
std::string json_reply_text(const Reply& reply) {
  return reply.json_text.empty() ? fw::json::write(reply.json) : reply.json_text;
}

bool Responder::reject(std::string error) const {
  Reply r;
  r.kind = Reply::Kind::Error;
  r.error = std::move(error);
  return answer(std::move(r));
}

bool Responder::answered() const { return state_->done.load(); }

namespace {

// Fills `out` with system randomness; the errno text on failure.
std::expected<void, std::string> fill_random(std::span<std::uint8_t> out) {
  // getrandom may be interrupted or return fewer bytes than asked for, so the loop goes on from
  // `got` until the span is full.
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string(std::strerror(errno)));
    got += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> generate_invoke_key() {
  // Z85 turns four bytes into five characters, so the length must divide by four; 16 bytes give a
  // key of 20 characters.
  std::array<std::uint8_t, 16> raw{};
  if (auto filled = fill_random(raw); !filled)
    return std::unexpected(fmt::format("generating the invoke key: {}", filled.error()));
  return fw::z85::encode(raw);
}

std::expected<std::string, std::string> generate_url_token() {
  // Written as two hex digits a byte, this gives 64 characters that need no escaping in an
  // address.
  std::array<std::uint8_t, 32> raw{};
  if (auto filled = fill_random(raw); !filled)
    return std::unexpected(fmt::format("generating an address token: {}", filled.error()));
  std::string out;
  out.reserve(raw.size() * 2);
  for (const auto b : raw) out += fmt::format("{:02x}", b);
  return out;
}

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell where two keys of equal length differ.
bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Splits at the first bar: "plugin:a|b|c" gives "a" and "b|c". Without a bar the second part is
// empty.
std::optional<PluginCommand> parse_plugin_command(std::string_view name) {
  if (!name.starts_with("plugin:")) return std::nullopt;
  name.remove_prefix(7);
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return PluginCommand{std::string(name), {}};
  return PluginCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

// Arguments are JSON text inside the outer JSON, so they are parsed a second time: "args":"[1]"
// becomes an array. Missing or null arguments become an empty object. A missing or non-string key
// is no error here; `key` keeps its default, and checking it is left to the caller.
std::expected<InvokeMessage, std::string> parse_invoke_message(std::string_view text) {
  auto outer = fw::json::parse(text);
  if (!outer) return std::unexpected("invalid invoke message: " + outer.error());
  if (!outer->is_object()) return std::unexpected(std::string("invalid invoke message: not an object"));
  const auto cmd = outer->find("cmd");
  const auto key = outer->find("key");
  const auto args = outer->find("args");
  if (cmd == outer->end() || !cmd->is_string()) return std::unexpected(std::string("invalid invoke message: no command"));
  InvokeMessage out;
  out.command = cmd->get<std::string>();
  if (key != outer->end() && key->is_string()) out.key = key->get<std::string>();
  if (args == outer->end() || args->is_null()) {
    out.args = fw::json::Value::object();
  } else if (args->is_string()) {
    auto parsed = fw::json::parse(args->get_ref<const std::string&>());
    if (!parsed) return std::unexpected("invalid invoke arguments: " + parsed.error());
    out.args = std::move(*parsed);
  } else {
    return std::unexpected(std::string("invalid invoke arguments: not JSON text"));
  }
  return out;
}

}  // namespace webview
