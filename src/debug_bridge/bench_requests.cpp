/*
 * Turns changes of a request file into deliveries to the application's windows.
 * handle_bench_request drives the rest: it reads the text, compares it with the state of earlier
 * checks, parses it, decides whether this process takes it, tags it and passes it to the host.
 * Without a named process, instances compete by exclusively creating a claim file whose name is
 * derived from the request, so all of them must compute the same name. The state belongs to the
 * caller, starts from initial_bench_state and has to be passed to each later check.
 */
#include "debug_bridge/bench_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "common/file_read.h"
#include "common/utf8.h"
#include "shell/editor_labels.h"

namespace fw::debug_bridge {
namespace {

// 64 × 1,048,576 = 67,108,864 bytes, the limit passed for one read of the request file.
constexpr std::uint64_t kRequestReadBytes = 64ull << 20;
constexpr std::string_view kTag = "[bench-watcher]";

// The member's text when it is a string, else "unknown".
std::string text_member(const json::Value& document, const char* key) {
  if (!document.is_object()) return "unknown";
  const auto found = document.find(key);
  if (found == document.end() || !found->is_string()) return "unknown";
  return found->get<std::string>();
}

// The string without leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = utf8::decode_at(text, begin);
    if (!decoded || !utf8::is_unicode_space(decoded->first)) break;
    begin += decoded->second;
  }
  // `end` follows the last character that is not white space, so the text is decoded forwards only
  // and never from the middle of a sequence. For " 12 " `begin` is 1 and `end` moves to 2 and then
  // 3, leaving "12". Text of white space alone leaves `end` at `begin`, an empty result.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    const auto decoded = utf8::decode_at(text, at);
    // A byte that does not decode counts as one byte of content, so it is kept and the loop still
    // advances.
    const std::size_t width = decoded ? decoded->second : 1;
    if (!decoded || !utf8::is_unicode_space(decoded->first)) end = at + width;
    at += width;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::uint32_t> pid_of_text(std::string_view text) {
  text = trim_unicode_space(text);
  // Removes one sign only; in "++5" the second one fails the digit test below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so `value` is at most 4294967295 before the next multiplication
    // and cannot overflow 64 bits, however long the text is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  // Tested on the finished value, so "000" is refused like "0".
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// An error becomes "no time", which compares equal to another "no time" when the state is checked.
std::optional<std::filesystem::file_time_type> modified_time(const std::filesystem::path& file) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return time;
}

bool is_window_mode(std::string_view mode) {
  return mode == "open-project" || mode == "window-focus" || mode == "window-close" ||
         mode == "parking-diagnostics" || mode == "recording-codec-matrix";
}

}  // namespace

TargetPid read_target_app_pid(const json::Value& document) {
  if (!document.is_object()) return {};
  const auto found = document.find("target_app_pid");
  // The default TargetPid is Untargeted; from here on a value is present and anything that gives
  // no pid is Unusable.
  if (found == document.end() || found->is_null()) return {};
  std::optional<std::uint32_t> pid;
  // Negative numbers and floating-point ones are not of the unsigned kind, so 1234.0 leaves `pid`
  // empty although it has no fractional part.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value >= 1 && value <= 0xFFFFFFFFull) pid = static_cast<std::uint32_t>(value);
  } else if (found->is_string()) {
    pid = pid_of_text(found->get_ref<const std::string&>());
  }
  if (!pid) return {TargetPid::Kind::Unusable, 0};
  return {TargetPid::Kind::Targeted, *pid};
}

std::string bench_claim_key(const json::Value& document) {
  // Either member is enough. Requests that agree in the three joined members then share one claim,
  // even if their other members differ.
  const bool keyed = document.is_object() && (document.contains("request_id") || document.contains("timestamp"));
  if (!keyed) return json::write(document);
  auto member = [&](const char* key) {
    const auto found = document.find(key);
    // Written as JSON, a string keeps its quotes: the timestamp "5" and the number 5 give
    // different keys, and an explicit null differs from an absent member.
    return found == document.end() ? std::string() : json::write(*found);
  };
  return fmt::format("{}|{}|{}", member("mode"), member("request_id"), member("timestamp"));
}

// The XOR comes before the multiplication, and the product wraps modulo 2^64. Bytes are taken as
// unsigned char so that values from 0x80 up are not sign-extended. Changing either constant or the
// order changes the claim names, and instances with differing versions of it would no longer
// exclude each other.
std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string bench_claim_name(const json::Value& document) {
  return fmt::format("{}{:016x}", kClaimPrefix, fnv1a_64(bench_claim_key(document)));
}

void remove_stale_claims(const std::filesystem::path& folder, std::filesystem::file_time_type now) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    // A byte-wise prefix test: the prefix is ASCII, so invalid sequences after it do not matter.
    if (!it->path().filename().native().starts_with(kClaimPrefix)) continue;
    // Separate from `ec`, so trouble with one file does not end the listing.
    std::error_code time_error;
    const auto modified = std::filesystem::last_write_time(it->path(), time_error);
    // A file of exactly 86400 seconds is kept, and so is one dated in the future, whose age is
    // negative.
    if (time_error || now - modified <= kStaleClaimAge) continue;
    std::error_code removed;
    std::filesystem::remove(it->path(), removed);
  }
}

std::expected<bool, std::string> create_claim(const std::filesystem::path& claim, std::uint32_t pid) {
  // O_CREAT with O_EXCL makes checking and creating one step in the kernel: of several processes
  // opening the same name, one succeeds and the others get EEXIST.
  const int fd = ::open(claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Saved first, because the formatting below may change errno.
    const int cause = errno;
    if (cause == EEXIST) return false;
    return std::unexpected(fmt::format("failed to create bench claim {}: {}", claim.string(), os_error_text(cause)));
  }
  const std::string text = fmt::format("{}\n", pid);
  (void)!::write(fd, text.data(), text.size());  // the claim stands even without its content
  ::close(fd);
  return true;
}

std::optional<std::string> bench_target_label(const json::Value& document) {
  // Tested before "target_editor_id", so a window mode goes to "main" even when the request names
  // an editor.
  if (is_window_mode(text_member(document, "mode"))) return std::string("main");
  if (document.is_object()) {
    const auto found = document.find("target_editor_id");
    if (found != document.end() && found->is_string() && !found->get_ref<const std::string&>().empty())
      return found->get<std::string>();
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, std::string> read_request_text(const std::filesystem::path& file) {
  auto text = read_whole_file_checked(file, kRequestReadBytes);
  if (!text) {
    // A missing file is the normal state without a request, hence an empty success and not an
    // error; the caller stays silent for it.
    if (text.error().code == ENOENT) return std::optional<std::string>();
    return std::unexpected(std::move(text.error().text));
  }
  if (!utf8::is_valid(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(*text));
}

BenchState initial_bench_state(const std::filesystem::path& file, std::chrono::steady_clock::time_point now) {
  BenchState state;
  // If the file is missing or cannot be read, `last_text` stays empty, and the first text that can
  // be read counts as new.
  if (auto text = read_request_text(file); text && *text) state.last_text = std::move(**text);
  state.last_modified = modified_time(file);
  // One second back is more than kBenchSpacing, so the first check is not held up by the spacing
  // rule.
  state.last_accepted = now - std::chrono::seconds(1);
  return state;
}

void handle_bench_request(BridgeHost& host, const BenchContext& context, BenchState& state, std::string_view reason,
                          std::chrono::steady_clock::time_point now) {
  auto read = read_request_text(context.file);
  if (!read) return host.print_line(fmt::format("{} read failed: {}", kTag, read.error()));
  if (!*read) return;
  std::string& text = **read;
  // Read after the text. If other text replaces the file in between, the stored text differs from
  // it and the next check still sees a change.
  const auto modified = modified_time(context.file);
  // Both must match, so the same text saved again with a new time goes on to the targeting rules,
  // where the claim decides.
  if (state.last_text && *state.last_text == text && state.last_modified == modified) return;
  // A clock that went backwards counts as no time passed.
  if (now < state.last_accepted || now - state.last_accepted < kBenchSpacing) return;
  auto parsed = json::parse(text);
  // Also leaves the state alone, so a file caught half written is parsed again, and the line
  // printed again, at each check until it is whole.
  if (!parsed) return host.print_line(fmt::format("{} JSON parse failed: {}", kTag, parsed.error()));

  // Recorded before the target is examined, so a request refused below is not refused anew at
  // every check. It also means that a failed claim or emission is not tried again until the file
  // changes.
  state.last_text = std::move(text);
  state.last_modified = modified;
  state.last_accepted = now;

  json::Value document = std::move(*parsed);
  const std::string mode = text_member(document, "mode");
  const std::string id = text_member(document, "request_id");
  const TargetPid target = read_target_app_pid(document);
  switch (target.kind) {
    case TargetPid::Kind::Unusable:
      return host.print_line(fmt::format(
          "{} ignoring request mode={} request_id={}: target_app_pid must be a positive 32-bit integer or numeric string",
          kTag, mode, id));
    case TargetPid::Kind::Targeted:
      // A named process needs no claim, since the other instances drop out here by comparing pids.
      if (target.pid != context.pid)
        return host.print_line(fmt::format("{} ignoring request mode={} request_id={} targeted to app_pid={} (current={})",
                                           kTag, mode, id, target.pid, context.pid));
      break;
    case TargetPid::Kind::Untargeted: {
      const auto folder = context.file.parent_path();
      // Done before claiming, so an expired claim of this same request no longer blocks it.
      remove_stale_claims(folder, std::filesystem::file_time_type::clock::now());
      // The name is computed before "handling_app_pid" is added. For a request keyed by its whole
      // document the tag would give each instance a name of its own, and all of them would win.
      const auto claim = folder / bench_claim_name(document);
      auto claimed = create_claim(claim, context.pid);
      if (!claimed)
        return host.print_line(
            fmt::format("{} refusing unclaimed request mode={} request_id={}: {}", kTag, mode, id, claimed.error()));
      if (!*claimed)
        return host.print_line(fmt::format("{} ignoring already-claimed untargeted request mode={} request_id={} (app_pid={})",
                                           kTag, mode, id, context.pid));
      break;
    }
  }

  // Only an object can hold the tag; an array or a plain value is delivered as it was read.
  if (document.is_object()) document["handling_app_pid"] = context.pid;
  host.print_line(fmt::format("{} emitting request mode={} request_id={} via {} app_pid={}", kTag, mode, id, reason,
                              context.pid));
  const auto label = bench_target_label(document);
  if (!label) return host.emit_all(kBenchRequestEvent, document);
  if (shell::parse_label_number_suffix(*label, shell::kEditorLabelPrefix)) {
    const auto background = document.find("background");
    // Evaluated before `document` is moved from, as `background` points into it. Only a JSON true
    // counts; otherwise the host is asked about the window.
    const bool in_background = (background != document.end() && background->is_boolean() && background->get<bool>()) || host.is_background_only(*label);
    return host.emit_when_editor_ready(*label, std::move(document), in_background);
  }
  // Reached by "main" and by labels that are not the editor prefix with a valid number; these are
  // emitted at once, without waiting for readiness.
  if (auto emitted = host.emit_to(*label, kBenchRequestEvent, std::move(document)); !emitted)
    host.print_line(fmt::format("{} emit failed: {}", kTag, emitted.error()));
}

}  // namespace fw::debug_bridge
