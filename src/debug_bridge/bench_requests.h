// Bench requests: whether this instance takes the request in "bench-request.json" (by the process
// id it names, or by an exclusive claim file when it names none), its "handling_app_pid" tag, and
// the window it is delivered to. Runs on the bench watcher's thread; readiness waits for an editor
// go to the task pool through the host, so the watcher never waits for a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::debug_bridge {

inline constexpr std::string_view kBenchRequestEvent = "bench-request";
inline constexpr std::string_view kClaimPrefix = ".bench-request-claim-";
inline constexpr std::chrono::seconds kStaleClaimAge{86400};
inline constexpr std::chrono::milliseconds kBenchSpacing{100};

// What the watchers and the bench handler need of the application. Any thread.
class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  // Emits to every web view.
  virtual void emit_all(std::string_view event, const json::Value& payload) = 0;
  // `emit_request_event`: to the windows and web views labelled `label`; the shell's refusal.
  virtual std::expected<void, std::string> emit_to(const std::string& label, std::string_view event,
                                                   json::Value payload) = 0;
  // `is_background_only_window`.
  virtual bool is_background_only(std::string_view label) = 0;
  // Starts `emit_bench_request_when_editor_ready` on the task pool and returns at once.
  virtual void emit_when_editor_ready(std::string label, json::Value document, bool background) = 0;
  // One line on standard error, without its line feed.
  virtual void print_line(const std::string& line) = 0;
};

// What "target_app_pid" asks for.
struct TargetPid {
  enum class Kind { Untargeted, Targeted, Unusable };
  Kind kind = Kind::Untargeted;
  std::uint32_t pid = 0;
};
// Absent, null or not an object: untargeted. A number 1..4294967295 without fraction, or a string
// that is, once its Unicode white space is trimmed, an optional "+" and decimal digits of such a
// value: targeted. Anything else is unusable.
TargetPid read_target_app_pid(const json::Value& document);

// "mode", "request_id" and "timestamp" as compact JSON joined by "|" (absent: empty); the whole
// document as compact JSON when it has neither "request_id" nor "timestamp".
std::string bench_claim_key(const json::Value& document);
std::uint64_t fnv1a_64(std::string_view bytes);
// ".bench-request-claim-" and the key's FNV-1a 64 hash in 16 lower-case hex digits.
std::string bench_claim_name(const json::Value& document);

// Removes the claim files of `folder` last modified more than kStaleClaimAge before `now`; every
// failure is ignored.
void remove_stale_claims(const std::filesystem::path& folder, std::filesystem::file_time_type now);

// Creates `claim` exclusively (0600) holding "<pid>\n". Already there: false. Other failures:
// "failed to create bench claim <claim>: <cause>".
std::expected<bool, std::string> create_claim(const std::filesystem::path& claim, std::uint32_t pid);

// Where a taken request goes: "main" for the five window modes, else a non-empty
// "target_editor_id", else every web view (none).
std::optional<std::string> bench_target_label(const json::Value& document);

// Context and state of the bench watcher thread.
struct BenchContext {
  std::filesystem::path file;  // "<debug bridge folder>/bench-request.json"
  std::uint32_t pid = 0;       // this instance
};
struct BenchState {
  std::optional<std::string> last_text;
  std::optional<std::filesystem::file_time_type> last_modified;
  std::chrono::steady_clock::time_point last_accepted;
};
// The state at the watcher's start: the file as it is now counts as seen.
BenchState initial_bench_state(const std::filesystem::path& file, std::chrono::steady_clock::time_point now);

// `handle_bench_request`: one check of the request file; `reason` is "notify" or "poll".
void handle_bench_request(BridgeHost& host, const BenchContext& context, BenchState& state, std::string_view reason,
                          std::chrono::steady_clock::time_point now);

// A request file's text. Missing: none; unreadable (not UTF-8 among the causes): the error text.
std::expected<std::optional<std::string>, std::string> read_request_text(const std::filesystem::path& file);

}  // namespace fw::debug_bridge
